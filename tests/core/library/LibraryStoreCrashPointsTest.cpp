// The phone's library store under a power cut at every step of a run of saves, with faults at
// the next load: the library loads to the version last saved, or to the one being saved.

#include "LibraryTestSupport.h"
#include "StoreRecoveryOracle.h"

#include "core/library/LibraryStore.h"
#include "support/CrashPointExplorer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using testing::CrashPointExplorer;
using testing::evolve;
using testing::FakeWorld;
using testing::Promises;
using testing::recoveryViolation;

const std::string folder = "/phone/Library";
constexpr int versions = 16;
constexpr JournalBudget smallJournal{2048, 2048}; // appends, and now and then a new generation

TEST(LibraryStoreCrashPoints, ALibraryLoadsToItsLastSavedVersionOrTheNext) {
    testing::LogCapture quiet;        // damaged and unreadable files are logged
    std::vector<ScanLibrary> library; // by version; 0 is what a first load makes
    FakeWorld world;
    library.emplace_back("Scans", world.now, world.environment());
    for (int version = 1; version <= versions; ++version) {
        library.push_back(library.back());
        evolve(library.back(), version, world);
    }

    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    disk->makeDirectories("/phone");
    Promises<int> saved(*disk);
    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        FakeWorld clock;
        std::optional<LibraryStore> store;
        store.emplace(folder, smallJournal, on, clock.environment());
        store->load("Scans");
        for (int version = 1; version <= versions; ++version) {
            store->save(library[version]);
            saved.add(version);
            if (version == versions / 2) {
                store.emplace(folder, smallJournal, on, clock.environment());
                store->load("Scans"); // a restart in the middle
            }
        }
    };
    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        FakeWorld clock;
        LibraryStore store(folder, smallJournal, on, clock.environment());
        const ScanLibrary loaded = store.load("Scans");
        if (store.isSavingBlocked()) {
            if (!attempt.faulted) {
                broken.push_back("saving is blocked");
            }
            return;
        }
        const std::vector<int> promised = saved.madeBy(attempt.operation);
        const int last = promised.empty() ? 0 : promised.back();
        const ScanLibrary& next = library[std::min(last + 1, versions)];
        if (std::string violation = recoveryViolation(loaded, library[last], next); !violation.empty()) {
            broken.push_back("after version " + std::to_string(last) + " was saved: " + violation);
        }
        for (const ScanEntry& entry : library[last].entries) {
            if (!loaded.index.entryPosition.contains(entry.id) &&
                next.index.entryPosition.contains(entry.id)) {
                broken.push_back("entry " + entry.code + " of version " + std::to_string(last) + " is gone");
            }
        }
    };

    const CrashPointExplorer::Report report = CrashPointExplorer().explore(disk, workload, checker);
    std::cout << report.summary(0) << "\n";
    EXPECT_TRUE(report.passed()) << report.summary();
}

} // namespace
} // namespace vantorel
