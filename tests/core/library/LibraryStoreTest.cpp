/*
 * Checks what the store leaves on disk after each kind of save, and what a later load makes of
 * that folder. A save either writes a new generation (the index, a file per list and a numbered
 * outbox snapshot) or appends a line to the current generation's journal, and disk() tells the
 * tests which way was taken. Tests usually save through one store and read back through a new one,
 * so that equality rests on the files and not on memory. The damage tests change files between the
 * two stores, and one test swaps the real disk for a simulated one to make a read fail.
 */
#include "LibraryTestSupport.h"
#include "StoreTestSupport.h"
#include "support/SimulatedFileSystem.h"

#include "core/library/JournalDecoding.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>

namespace vantorel {
namespace {

using testing::brokenInvariant;
using testing::FakeWorld;
using testing::TempFolder;

namespace fs = std::filesystem;

// Sorted because directory iteration has no set order and a caller compares the whole vector.
// Subfolders are not entered, so "lists" shows up as one name, and a missing folder throws.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A library with two lists, entries, and an outbox with answered and waiting items.
ScanLibrary sampleLibrary(FakeWorld& world) {
    ScanLibrary library("Scans", world.now, world.environment());
    const Uuid log = library.lists[0].id;
    ScanList count = library.createList("Count/Shelf", ListKind::count, world.now);
    // Makes seven entries. The log list keeps its five scans C0, C1, C2, C0, C1 apart, while the
    // count list folds K0, K1, K0, K1, K0 into two. The damage cases below count on 7 in all, 5 in
    // the log and 2 in the count list.
    for (int i = 0; i < 5; ++i) {
        library.addScan("C" + std::to_string(i % 3), Symbology::ean13, log, DuplicatePolicy::allow,
                        world.now + i);
        library.addScan("K" + std::to_string(i % 2), Symbology::qr, count.id, DuplicatePolicy::allow,
                        world.now);
    }
    // One item for each log entry, with seqs 1 to 5, so nextSeq ends at 6. The first two are
    // answered below and the last three stay queued.
    std::vector<OutboxItem> sent = library.enqueueList(log, "mac", world.now + 10);
    // The time has a fraction, so the equality checks after a reload also cover times that are not
    // whole seconds.
    library.updateOutboxItem(sent[0].id, DeliveryState::typed, std::nullopt, std::nullopt, world.now + 11.25);
    library.updateOutboxItem(sent[1].id, DeliveryState::rejected, "blocked", "rule", world.now + 12);
    return library;
}

// Reads through a store of its own, so the result comes from the files alone. "Default" differs
// from the sample's list name "Scans", so a library made afresh cannot pass for the saved one.
ScanLibrary loadFrom(const std::string& folder, FakeWorld& world) {
    LibraryStore store(folder, {}, FileSystem::live(), world.environment());
    return store.load("Default");
}

class LibraryStoreTest : public ::testing::Test {
  protected:
    // Declared before the store because the environment's functions point back at this object; it
    // has to be built first and destroyed last.
    FakeWorld world;
    TempFolder folder;
    // The path is a subfolder that does not exist yet, so the first save has to create it.
    LibraryStore store{folder.path() + "/library", {}, FileSystem::live(), world.environment()};
    std::string dir() const { return folder.path() + "/library"; }
};

// The steps build on each other: each save is judged against the files and journal lines the
// earlier ones left, so their order matters.
TEST_F(LibraryStoreTest, FirstSaveWritesAGenerationAndLaterSavesJournal) {
    ScanLibrary library = store.load("Scans");
    EXPECT_TRUE(store.disk().needsCompaction);
    // Loading from a missing folder must not create it; that is left to the first save.
    EXPECT_FALSE(fs::exists(dir()));
    library = sampleLibrary(world);
    store.save(library);
    const Uuid log = library.lists[0].id;
    EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"index.json", "lists", "outbox-1.json"}));
    EXPECT_EQ(namesIn(dir() + "/lists").size(), 2u);
    // The mask keeps the nine permission bits, so this demands full rights for the owner and none
    // for the group or others.
    EXPECT_EQ(fs::status(dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(loadFrom(dir(), world), library);

    // Nothing changed: nothing written.
    const auto indexTime = fs::last_write_time(dir() + "/index.json");
    const std::string listBytes = folder.read("library/lists/" + log.description() + ".json");
    store.save(library);
    // A rewrite with the same bytes would escape a comparison of contents, so the index is checked
    // by its modification time.
    EXPECT_EQ(fs::last_write_time(dir() + "/index.json"), indexTime);
    EXPECT_EQ(folder.read("library/lists/" + log.description() + ".json"), listBytes);
    EXPECT_FALSE(fs::exists(dir() + "/journal-1.jsonl"));

    // Only nextSeq moved: a line with "n" alone.
    library.nextSeq += 5;
    // nextSeq goes from 6 to 11, so the journal's first line is {"n":11}. The file appears now, as
    // the unchanged save above had nothing to append.
    store.save(library);
    EXPECT_EQ(folder.read("library/journal-1.jsonl"), "{\"n\":" + std::to_string(library.nextSeq) + "}\n");

    // An answer on an entry whose list file stays: a delivery record, no list rewrite.
    library.updateOutboxItem(library.outbox[2].id, DeliveryState::logged, std::nullopt, std::nullopt,
                             world.now + 20);
    store.save(library);
    EXPECT_EQ(folder.read("library/lists/" + log.description() + ".json"), listBytes);
    DecodedJournal journal = decodeJournal(folder.read("library/journal-1.jsonl"));
    ASSERT_EQ(journal.records.size(), 2u);
    EXPECT_EQ(journal.records[1].updated.size(), 1u);
    EXPECT_EQ(journal.records[1].deliveries.size(), 1u);
    // The list's file now lags behind the journal, and the store remembers that until the file is
    // next rewritten, which the scan below brings about.
    EXPECT_TRUE(store.disk().staleDeliveries.contains(log));
    EXPECT_EQ(loadFrom(dir(), world), library);

    // A scan changes the list: its file is rewritten and the index too.
    library.addScan("NEW", Symbology::qr, log, DuplicatePolicy::allow, world.now + 30);
    store.save(library);
    EXPECT_NE(folder.read("library/lists/" + log.description() + ".json"), listBytes);
    EXPECT_FALSE(store.disk().staleDeliveries.contains(log));
    EXPECT_EQ(loadFrom(dir(), world), library);
}

// The number of changes that still fits in a journal line is the larger of 256 and the number of
// items stored, as the four cases show on both sides of each limit.
TEST_F(LibraryStoreTest, ChangeCountAndJournalSizeDecideBetweenJournalAndCompaction) {
    struct Case {
        const char* name;
        int stored;  // items saved first
        int changes; // new items then
        bool journalled;
    } cases[] = {
        {"256 with none stored", 0, 256, true},
        {"257 with none stored", 0, 257, false},
        {"1000 with 1000 stored", 1000, 1000, true},
        {"1001 with 1000 stored", 1000, 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        // Size limits this large keep the byte count out of the decision, leaving it to the number
        // of changes.
        LibraryStore caseStore(here.path(), {1 << 30, 1 << 30}, FileSystem::live(), world.environment());
        ScanLibrary library = caseStore.load("Scans");
        const Uuid log = library.lists[0].id;
        // Each item needs an entry of its own, since an entry already waiting for a computer is
        // not queued for it again. All entries exist before the first save, so the second save
        // differs just in the new items, their entries' deliveries and nextSeq.
        for (int i = 0; i < c.stored + c.changes; ++i) {
            library.addScan("C" + std::to_string(i), Symbology::qr, log, DuplicatePolicy::allow, world.now);
        }
        ScanLibrary first = library;
        for (int i = 0; i < c.stored; ++i) {
            first.enqueueLive(first.entries[i].id, "mac", world.now);
        }
        caseStore.save(first);
        ScanLibrary second = first;
        for (int i = c.stored; i < c.stored + c.changes; ++i) {
            second.enqueueLive(second.entries[i].id, "mac", world.now);
        }
        caseStore.save(second);
        // Journalling stays in generation 1, while compaction moves on to generation 2.
        EXPECT_EQ(caseStore.disk().generation, c.journalled ? 1 : 2);
        EXPECT_EQ(fs::exists(here.file("journal-1.jsonl")), c.journalled);
        EXPECT_EQ(loadFrom(here.path(), world), second);
    }
}

TEST_F(LibraryStoreTest, ALineReachingTheLimitExactlyIsJournalledAndOneByteMoreCompacts) {
    // A new library has nextSeq 1, so the line is {"n":2} and a newline, 8 bytes. With slack 0 the
    // limit is 8 and the line is appended; with -1 it is 7 and the save compacts, leaving a
    // journal of 0 bytes.
    for (std::int64_t slack : {0, -1}) {
        SCOPED_TRACE(slack);
        TempFolder here;
        ScanLibrary library("Scans", world.now, world.environment());
        const std::string line = "{\"n\":" + std::to_string(library.nextSeq + 1) + "}\n";
        const std::int64_t limit = static_cast<std::int64_t>(line.size()) + slack;
        // Both limits get the same value, so the result does not depend on which of them applies.
        LibraryStore limited(here.path(), {limit, limit}, FileSystem::live(), world.environment());
        limited.load("Scans");
        limited.save(library);
        library.nextSeq += 1;
        limited.save(library);
        EXPECT_EQ(limited.disk().generation, slack == 0 ? 1 : 2);
        EXPECT_EQ(limited.disk().journalBytes, slack == 0 ? limit : 0);
    }
}

TEST_F(LibraryStoreTest, CompactionReplacesTheGenerationAndDeletesTheOldOne) {
    ScanLibrary library = sampleLibrary(world);
    store.load("Scans");
    store.save(library);
    library.nextSeq += 1;
    store.save(library);
    ASSERT_TRUE(fs::exists(dir() + "/journal-1.jsonl"));
    // A leftover journal with the number the coming compaction will take. It must neither disturb
    // the load of generation 1 nor remain beside the new outbox-2.json.
    folder.write("library/journal-2.jsonl", "stale\n");

    LibraryStore reloaded(dir(), {}, FileSystem::live(), world.environment());
    EXPECT_EQ(reloaded.load("Scans"), library);
    folder.write("library/outbox-1.json", "{}"); // unusable: the next load compacts
    LibraryStore damaged(dir(), {}, FileSystem::live(), world.environment());
    ScanLibrary loaded = damaged.load("Scans");
    EXPECT_TRUE(damaged.disk().needsCompaction);
    damaged.save(loaded);
    EXPECT_EQ(damaged.disk().generation, 2);
    std::vector<std::string> names = namesIn(dir());
    // The unusable snapshot is kept under a new name and not deleted, and exactly one such copy
    // may exist after the load and the save.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("outbox-1.json.corrupt-"); }),
              1);
    EXPECT_FALSE(fs::exists(dir() + "/journal-1.jsonl"));
    EXPECT_FALSE(fs::exists(dir() + "/journal-2.jsonl"));
    EXPECT_TRUE(fs::exists(dir() + "/outbox-2.json"));
}

TEST_F(LibraryStoreTest, ARemovedListLosesItsFileAtTheNextSave) {
    ScanLibrary library = sampleLibrary(world);
    store.load("Scans");
    store.save(library);
    // The id is copied out first because the list is gone from the library after deleteList, while
    // the checks still need its file name.
    const Uuid count = library.lists[1].id;
    library.deleteList(count, "Fallback");
    store.save(library);
    EXPECT_FALSE(fs::exists(dir() + "/lists/" + count.description() + ".json"));
    EXPECT_FALSE(store.disk().files.contains(count));
    EXPECT_EQ(loadFrom(dir(), world), library);

    // A list file deleted behind the store's back is written again.
    const Uuid log = library.lists[0].id;
    fs::remove(dir() + "/lists/" + log.description() + ".json");
    // The library has not changed since the last save, so comparing it with what was saved would
    // find nothing to write. The store has to notice that the file itself is missing.
    store.save(library);
    EXPECT_TRUE(fs::exists(dir() + "/lists/" + log.description() + ".json"));
}

// Each case damages a saved folder, then loads it.
TEST_F(LibraryStoreTest, LoadRecoversFromDamagedFiles) {
    struct Case {
        const char* name;
        std::function<void(const TempFolder&, const ScanLibrary&)> damage;
        // Compared in full and in order, so an extra warning fails the case as much as a missing
        // one.
        std::vector<std::string> messages;
        bool fresh; // a fresh library comes back
        bool needsCompaction;
        std::size_t entries;    // loaded
        std::string movedAside; // a name that starts so appears
    };
    // Each case adds the closing digit: 1 when the index declares a schema newer than the store
    // knows, 0 when it is unusable for another reason.
    const std::string indexMessage = "Library index unusable (newer schema: ";
    auto listFile = [](const ScanLibrary& l, int i) {
        return "library/lists/" + l.lists[i].id.description() + ".json";
    };
    Case cases[] = {
        {"sound", [](auto&, auto&) {}, {}, false, false, 7, ""},
        {"no index",
         [](const TempFolder& f, auto&) { fs::remove(f.file("library/index.json")); },
         {},
         true,
         true,
         0,
         ""},
        {"index not JSON",
         [](const TempFolder& f, auto&) { f.write("library/index.json", "not json"); },
         {indexMessage + "0); moving the library aside"},
         true,
         true,
         0,
         "index.json.corrupt-"},
        {"index of a newer schema",
         [](const TempFolder& f, auto&) { f.write("library/index.json", R"({"schemaVersion":2})"); },
         {indexMessage + "1); moving the library aside"},
         true,
         true,
         0,
         "lists.corrupt-"},
        {"index with null in a required key",
         [](const TempFolder& f, auto&) {
             auto j = nlohmann::json::parse(f.read("library/index.json"));
             // The key is present but null. It must not be read as a default number, because a
             // nextSeq that is too low would give out seqs already in use.
             j["nextSeq"] = nullptr;
             f.write("library/index.json", j.dump());
         },
         {indexMessage + "0); moving the library aside"},
         true,
         true,
         0,
         "outbox-1.json.corrupt-"},
        {"list file of another list",
         [&](const TempFolder& f, const ScanLibrary& l) { f.write(listFile(l, 1), f.read(listFile(l, 0))); },
         {"A list file is unusable; moving it aside, the list loads empty"},
         false,
         false,
         5,
         "lists/"},
        {"list file missing",
         [&](const TempFolder& f, const ScanLibrary& l) { fs::remove(f.file(listFile(l, 0))); },
         {"A list file is missing; the list loads empty"},
         false,
         false,
         2,
         ""},
        {"snapshot of another generation",
         [](const TempFolder& f, auto&) {
             // Well-formed, but it says generation 7 while the index stands at 1. Accepting it
             // would replace the five outbox items with none.
             f.write("library/outbox-1.json", R"({"schemaVersion":1,"generation":7,"items":[]})");
         },
         {"The outbox snapshot is unusable; moving it aside"},
         false,
         true,
         7,
         "outbox-1.json.corrupt-"},
        {"snapshot missing",
         [](const TempFolder& f, auto&) { fs::remove(f.file("library/outbox-1.json")); },
         {"The outbox snapshot is missing"},
         false,
         true,
         7,
         ""},
        {"journal cut short",
         [](const TempFolder& f, auto&) {
             // The first line is whole and the second stops before its closing brace, as an append
             // that was cut off would leave it.
             f.write("library/journal-1.jsonl", R"({"n":90})"
                                                "\n"
                                                R"({"n":9)");
         },
         {"The library journal ends in a damaged line; it is ignored and the next save compacts"},
         false,
         true,
         7,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        LibraryStore writer(here.path() + "/library", {}, FileSystem::live(), world.environment());
        ScanLibrary library = sampleLibrary(world);
        // This store has not loaded anything, yet its first save writes generation 1, the number
        // in the file names the cases damage.
        writer.save(library);
        c.damage(here, library);
        // Litter of an interrupted write and of an older generation. Where the library is
        // recovered, the load itself must clear both away, which is checked before the next save.
        here.write("library/.index.json.ABC.tmp", "x");
        here.write("library/outbox-0.json", "{}");

        // Capturing starts after the writer is done, so the messages come from the reader.
        testing::LogCapture log;
        LibraryStore reader(here.path() + "/library", {}, FileSystem::live(), world.environment());
        ScanLibrary loaded = reader.load("Default");
        EXPECT_EQ(log.messages("LibraryStore"), c.messages);
        // Damaged content is moved aside or ignored and saving goes on. Blocking is for files that
        // cannot be read or moved.
        EXPECT_FALSE(reader.isSavingBlocked());
        EXPECT_EQ(reader.disk().needsCompaction, c.needsCompaction);
        EXPECT_EQ(loaded.entries.size(), c.entries);
        EXPECT_EQ(brokenInvariant(loaded), "");
        if (c.fresh) {
            ASSERT_EQ(loaded.lists.size(), 1u);
            EXPECT_EQ(loaded.lists[0].name, "Default");
        } else {
            // The index names the lists, so both come back in their order even when the file with
            // a list's entries is lost.
            ASSERT_EQ(loaded.lists.size(), library.lists.size());
            for (std::size_t i = 0; i < loaded.lists.size(); ++i) {
                EXPECT_EQ(loaded.lists[i].id, library.lists[i].id);
            }
            EXPECT_FALSE(here.exists("library/.index.json.ABC.tmp"));
            EXPECT_FALSE(here.exists("library/outbox-0.json"));
        }
        // A list file is moved aside inside the lists folder under a name that begins with its id,
        // so the suffix is searched for there. The other values are prefixes of names in the
        // library folder, and an empty one checks nothing.
        if (c.movedAside == "lists/") {
            std::vector<std::string> names = namesIn(here.path() + "/library/lists");
            EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return n.find(".json.corrupt-") != std::string::npos;
            }));
        } else if (!c.movedAside.empty()) {
            std::vector<std::string> names = namesIn(here.path() + "/library");
            EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return n.starts_with(c.movedAside); }));
        }
        // Whatever was found, the next save works and loads back.
        reader.save(loaded);
        EXPECT_EQ(loadFrom(here.path() + "/library", world), loaded);
    }
}

// A failed read says nothing about the contents, which may be sound. Saving the empty library that
// the load returned could overwrite them, so save throws until a load succeeds.
TEST_F(LibraryStoreTest, AnUnreadableFileBlocksSavingUntilTheNextLoad) {
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    LibraryStore writer("/store", {}, disk, world.environment());
    writer.save(sampleLibrary(world));
    disk->inject({testing::SimulatedFileSystem::Call::read, "outbox-1.json", EIO, 0, true});
    LibraryStore blocked("/store", {}, disk, world.environment());
    testing::LogCapture log;
    ScanLibrary loaded = blocked.load("Default");
    EXPECT_EQ(log.messages("LibraryStore"),
              std::vector<std::string>{
                  "Library files could not be read or moved; saving is disabled until the next load"});
    EXPECT_TRUE(blocked.isSavingBlocked());
    EXPECT_EQ(loaded.entries.size(), 0u);
    EXPECT_THROW(blocked.save(loaded), StoreLoadError);
    disk->clearFaults();
    // All seven entries are back, so neither the failed load nor the refused save harmed the
    // files.
    EXPECT_EQ(blocked.load("Default").entries.size(), 7u);
    EXPECT_FALSE(blocked.isSavingBlocked());
}

TEST_F(LibraryStoreTest, AListNamedTwiceInTheIndexIsReadOnce) {
    ScanLibrary library = sampleLibrary(world);
    store.save(library);
    auto index = nlohmann::json::parse(folder.read("library/index.json"));
    // Reading the log list's file twice would give 12 entries in place of 7, with five ids
    // occurring twice.
    index["lists"].push_back(index["lists"][0]);
    folder.write("library/index.json", index.dump());
    ScanLibrary loaded = loadFrom(dir(), world);
    EXPECT_EQ(loaded.entries.size(), library.entries.size());
    EXPECT_EQ(brokenInvariant(loaded), "");
}

} // namespace
} // namespace vantorel
