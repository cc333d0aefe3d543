#include "LibraryTestSupport.h"
#include "StoreRecoveryOracle.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <system_error>

namespace vantorel {
namespace {

using testing::FakeWorld;
using testing::FaultyFileSystem;
using testing::recoveryViolation;
using testing::TempFolder;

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

ScanLibrary secondVersion(ScanLibrary library, FakeWorld& world) {
    const Uuid log = library.lists[0].id;
    world.now += 100;
    library.addScan("L9", Symbology::qr, log, DuplicatePolicy::allow, world.now);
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

TEST(StoreFaults, EveryFailingStepLeavesALoadableStoreAndTheNextSaveCompacts) {
    struct Mode {
        const char* name;
        int error;
        bool shortWrite;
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
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE(std::string(mode.name) + ", failing step " + std::to_string(failAt));
            FakeWorld world;
            TempFolder folder;
            auto faulty = std::make_shared<FaultyFileSystem>();
            LibraryStore store(folder.path(), mode.budget, faulty, world.environment());
            const ScanLibrary before = firstVersion(world);
            store.load("Scans");
            store.save(before);
            const ScanLibrary after = secondVersion(before, world);

            faulty->failAt = faulty->counted + failAt;
            faulty->error = mode.error;
            faulty->shortWrite = mode.shortWrite;
            bool failed = false;
            try {
                store.save(after);
            } catch (const std::system_error&) {
                failed = true;
            }
            faulty->failAt = 0;
            if (!failed) {
                steps = failAt - 1;
                break;
            }
            ASSERT_TRUE(store.disk().needsCompaction);

            LibraryStore reader(folder.path(), {}, StoreFileSystem::posix(), world.environment());
            ScanLibrary loaded = reader.load("Scans");
            EXPECT_FALSE(reader.isSavingBlocked());
            EXPECT_EQ(recoveryViolation(loaded, before, after), "");

            const std::optional<std::int64_t> generation = store.disk().generation;
            store.save(after);
            EXPECT_EQ(store.disk().generation, *generation + 1);
            LibraryStore again(folder.path(), {}, StoreFileSystem::posix(), world.environment());
            EXPECT_EQ(again.load("Scans"), after);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(steps, 5) << mode.name;
    }
}

} // namespace
} // namespace vantorel
