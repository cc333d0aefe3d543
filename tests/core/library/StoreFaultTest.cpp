/*
 * Checks what a LibraryStore leaves behind when a save is cut short, on a simulated disk that can
 * fail a chosen call and records its operations. firstVersion and secondVersion build two
 * successive libraries. The fault test saves the first one whole, breaks the save of the second at
 * one step after another, and lets recoveryViolation judge what loads. The durability tests read
 * the recorded operations, or the disk as a power cut leaves it, to see that folders are synced in
 * time.
 */
#include "LibraryTestSupport.h"
#include "StoreRecoveryOracle.h"
#include "core/library/LibraryStore.h"
#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace vantorel {
namespace {

using testing::FakeWorld;
using testing::recoveryViolation;
using testing::SimulatedFileSystem;
using Call = SimulatedFileSystem::Call;

// The state saved before the fault. It enqueues the six log scans and marks one sent item typed,
// so that secondVersion has further outbox items to change.
ScanLibrary firstVersion(FakeWorld& world) {
    ScanLibrary library("Scans", world.now, world.environment());
    const Uuid log = library.lists[0].id;
    ScanList check = library.createChecklist(
        "Check", std::vector<std::pair<std::string, std::int64_t>>{{"A", 2}, {"B", 1}}, world.now);
    for (int i = 0; i < 6; ++i) {
        library.addScan("L" + std::to_string(i), Symbology::qr, log, DuplicatePolicy::allow, world.now + i);
    }
    library.addScan("A", Symbology::qr, check.id, DuplicatePolicy::allow, world.now);
    std::vector<OutboxItem> sent = library.enqueueList(log, "mac", world.now);
    library.updateOutboxItem(sent[0].id, DeliveryState::typed, std::nullopt, std::nullopt, world.now + 1);
    return library;
}

// Takes the library by value, so the caller keeps the old version to compare with. The edits touch
// entries, outbox states, a new list, a deletion and a list name, so a half-finished save has many
// ways to show.
ScanLibrary secondVersion(ScanLibrary library, FakeWorld& world) {
    const Uuid log = library.lists[0].id;
    world.now += 100;
    library.addScan("L9", Symbology::qr, log, DuplicatePolicy::allow, world.now);
    // Positions 1 and 2 exist because firstVersion enqueued the whole log list. Keep at least
    // three scans there if it is changed.
    library.updateOutboxItem(library.outbox[1].id, DeliveryState::rejected, "r", std::nullopt, world.now);
    library.updateOutboxItem(library.outbox[2].id, DeliveryState::logged, std::nullopt, std::nullopt,
                             world.now);
    ScanList count = library.createList("Count", ListKind::count, world.now);
    library.addScan("K", Symbology::qr, count.id, DuplicatePolicy::allow, world.now);
    library.resend({library.entries[0].id}, "pc", world.now);
    library.deleteEntries({library.entries[3].id});
    library.renameList(library.lists[1].id, "Checked");
    return library;
}

// Fails the first changing call of the save, then the second, and so on. After each failure the
// disk must load to a mix that the oracle accepts, and saving again on the same store must write a
// complete new generation.
TEST(StoreFaults, EveryFailingStepLeavesALoadableStoreAndTheNextSaveCompacts) {
    struct Mode {
        const char* name;
        int error;
        bool shortWrite;
        // An empty budget keeps the defaults, under which the second save goes to the journal. A
        // budget of {1, 1} is exceeded at once, so that save compacts instead.
        JournalBudget budget;
    } modes[] = {
        {"EIO, journal", EIO, false, {}},
        {"ENOSPC, journal", ENOSPC, false, {}},
        {"short write, journal", ENOSPC, true, {}},
        {"EIO, compaction", EIO, false, {1, 1}},
        {"short write, compaction", ENOSPC, true, {1, 1}},
    };
    for (const Mode& mode : modes) {
        int steps = 0;
        // The loop has no bound of its own; it ends when a save gets through. If a save makes 8
        // changing calls, failAt 9 is never reached by the disk, nothing throws and steps becomes
        // 8.
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(std::string(mode.name) + ", failing step " + std::to_string(failAt));
            // World, disk and store are built anew for each step, so an earlier failure cannot
            // influence this one.
            FakeWorld world;
            auto disk = std::make_shared<SimulatedFileSystem>();
            LibraryStore store("/store", mode.budget, disk, world.environment());
            const ScanLibrary before = firstVersion(world);
            store.load("Scans");
            store.save(before);
            const ScanLibrary after = secondVersion(before, world);

            // The failAt-th call that changes the disk fails.
            disk->inject({Call::anyChange, "", mode.error, failAt - 1, false, mode.shortWrite});
            bool failed = false;
            try {
                store.save(after);
            } catch (const std::system_error&) {
                failed = true;
            }
            // Cleared before anything else uses the disk: the reader and the repeated save must
            // meet a working one.
            disk->clearFaults();
            if (!failed) {
                steps = failAt - 1;
                break;
            }
            // After a failed save the store may not go on appending to its journal; this flag
            // makes the next save write everything anew.
            ASSERT_TRUE(store.disk().needsCompaction);

            // A second store on the same disk sees just what was written, as a restarted program
            // would, and leaves the failed store's own memory of the disk alone.
            LibraryStore reader("/store", {}, disk, world.environment());
            ScanLibrary loaded = reader.load("Scans");
            EXPECT_FALSE(reader.isSavingBlocked());
            EXPECT_EQ(recoveryViolation(loaded, before, after), "");

            // Read before the repeated save, which must raise it by exactly one. An unchanged
            // number would mean that the save had only appended.
            const std::optional<std::int64_t> generation = store.disk().generation;
            store.save(after);
            EXPECT_EQ(store.disk().generation, *generation + 1);
            LibraryStore again("/store", {}, disk, world.environment());
            EXPECT_EQ(again.load("Scans"), after);
            // EXPECT only records a failure, so without this return one fault could be reported
            // again for each later step and mode.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        // Guards against an empty test: if the injected fault never struck, the loop would end at
        // once with steps at 0.
        EXPECT_GT(steps, 5) << mode.name;
    }
}

// The calls that order a store's durability, as "rename <name>", "sync <folder name>", "unlink
// <name>" and "append <name>".
std::vector<std::string> durabilitySteps(const SimulatedFileSystem& disk, std::size_t from) {
    // Keeps the last part of a path: "/home/library/outbox-2.json" becomes "outbox-2.json".
    const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    std::vector<std::string> steps;
    // An fsync looks the same for files and folders, so the paths opened with O_DIRECTORY are
    // remembered, and only an fsync on one of them is reported as a sync.
    std::set<std::string> folders;
    const std::vector<SimulatedFileSystem::Operation> operations = disk.operations();
    for (std::size_t i = from; i < operations.size(); ++i) {
        const SimulatedFileSystem::Operation& operation = operations[i];
        if (operation.call == Call::open && (operation.flags & O_DIRECTORY)) {
            folders.insert(operation.path);
        } else if (operation.call == Call::open && (operation.flags & O_APPEND)) {
            steps.push_back("append " + name(operation.path));
        } else if (operation.call == Call::rename) {
            steps.push_back("rename " + name(operation.to));
        } else if (operation.call == Call::unlink) {
            steps.push_back("unlink " + name(operation.path));
        } else if (operation.call == Call::fsync && folders.contains(operation.path)) {
            steps.push_back("sync " + name(operation.path));
        }
    }
    return steps;
}

// What a power loss may take back is what no folder sync has made durable: the index must
// never name files that could vanish, and the old generation goes only once the new index
// is durable.
TEST(StoreDurability, FoldersAreSyncedBeforeAnythingDependsOnTheirEntries) {
    FakeWorld world;
    auto disk = std::make_shared<SimulatedFileSystem>();
    LibraryStore store("/home/library", {}, disk, world.environment());
    ScanLibrary library = firstVersion(world);
    store.load("Scans");
    store.save(library);
    // A change this small fits the default budget, so the save adds to the journal and leaves the
    // generation alone.
    library.nextSeq += 1;
    store.save(library); // a new journal file
    library.addScan("Z", Symbology::qr, library.lists[0].id, DuplicatePolicy::allow, world.now);
    // Another store on the same folder, with a budget that any journal exceeds. Loading first
    // tells it about generation 1 and its journal, which its save then replaces with generation 2.
    LibraryStore compacting("/home/library", {1, 1}, disk, world.environment());
    ScanLibrary loaded = compacting.load("Scans");
    loaded.addScan("Y", Symbology::qr, loaded.lists[0].id, DuplicatePolicy::allow, world.now);
    loaded.enqueueList(loaded.lists[0].id, "mac", world.now);
    // Marks where the compacting save begins, so the steps of the earlier saves stay out of the
    // result.
    std::size_t from = disk->operationCount();
    compacting.save(loaded); // past the tiny budget: a new generation

    const std::vector<std::string> steps = durabilitySteps(*disk, from);
    // Position of a step's first occurrence. A step that never happened gives steps.size(), which
    // lies past every real position.
    auto at = [&](const std::string& step) {
        return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
    };
    // Searches from the back for the last list file put in place. The index and the outbox are
    // also renamed .json files, so they are excluded by name.
    auto lastListRename = std::find_if(steps.rbegin(), steps.rend(), [](const std::string& s) {
        return s.starts_with("rename ") && s.ends_with(".json") && s != "rename index.json" &&
               !s.starts_with("rename outbox-");
    });
    ASSERT_NE(lastListRename, steps.rend());
    const std::size_t listsSynced = at("sync lists");
    // Turns the reverse iterator into a forward position: with 5 steps and a match at position 2,
    // rend - match is 3, less 1 is 2. The first sync of the lists folder must come after that
    // rename.
    EXPECT_GT(listsSynced, static_cast<std::size_t>(steps.rend() - lastListRename - 1));
    EXPECT_LT(at("rename outbox-2.json"), at("rename index.json"));
    EXPECT_LT(listsSynced, at("rename index.json"));
    const std::size_t indexRenamed = at("rename index.json");
    // Starts at the index rename, because a sync of the same folder before it says nothing about
    // the new index entry.
    auto syncAfterIndex =
        std::find(steps.begin() + static_cast<std::ptrdiff_t>(indexRenamed), steps.end(), "sync library");
    ASSERT_NE(syncAfterIndex, steps.end());
    EXPECT_LT(syncAfterIndex - steps.begin(), static_cast<std::ptrdiff_t>(at("unlink outbox-1.json")));
    ASSERT_LT(at("unlink journal-1.jsonl"), steps.size());

    // A journal file the save creates is made durable in its folder at once.
    LibraryStore journalling("/home/other", {}, disk, world.environment());
    journalling.load("Scans");
    // This first save writes a whole generation. The next one, measured below, is the one that
    // creates the journal file.
    journalling.save(library);
    library.nextSeq += 1;
    from = disk->operationCount();
    journalling.save(library);
    const std::vector<std::string> journalSteps = durabilitySteps(*disk, from);
    ASSERT_FALSE(journalSteps.empty());
    EXPECT_EQ(journalSteps.front(), "append journal-1.jsonl");
    // The folder sync has to be the last step, since it is what makes the new file's name durable.
    EXPECT_EQ(journalSteps.back(), "sync other");
}

// The first save makes the store's folder: a power cut must not take it back with the library.
TEST(StoreDurability, AFolderTheFirstSaveMakesOutlivesAPowerCut) {
    FakeWorld world;
    auto disk = std::make_shared<SimulatedFileSystem>();
    // Only /phone is there beforehand, so the save has to make two folder levels, and losing
    // either one would lose the library.
    disk->makeDirectories("/phone");
    const ScanLibrary library = firstVersion(world);
    LibraryStore("/phone/Library/store", {}, disk, world.environment()).save(library);
    // Gives a separate disk to read from; the new store on it knows nothing but what survived.
    const std::shared_ptr<SimulatedFileSystem> after = disk->afterPowerCut();
    EXPECT_EQ(LibraryStore("/phone/Library/store", {}, after, world.environment()).load("Scans"), library);
}

} // namespace
} // namespace vantorel
