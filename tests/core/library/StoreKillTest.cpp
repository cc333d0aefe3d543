/*
 * Kills a real process while it saves and checks that its folder still loads. Each round forks a
 * child that evolves and saves a library and sends the number of each finished version through a
 * pipe. The parent kills it, reads the last number, rebuilds that version and the next with
 * versionAt, and judges the loaded library against the two.
 */
#include "LibraryTestSupport.h"
#include "StoreRecoveryOracle.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace vantorel {
namespace {

using testing::evolve;
using testing::FakeWorld;
using testing::recoveryViolation;
using testing::TempFolder;

// Replays evolve from version 1. This matches the child's library only because evolve depends on
// nothing but the version number and the state reached so far.
ScanLibrary versionAt(int version) {
    FakeWorld world;
    ScanLibrary library("Scans", world.now, world.environment());
    for (int k = 1; k <= version; ++k) {
        evolve(library, k, world);
    }
    return library;
}

// A child saves version after version and reports each one saved; it is killed at a random
// moment. Whatever the moment, the folder loads to the last reported version or the next.
TEST(StoreKill, ALibraryKilledWhileSavingLoadsToItsLastSavedVersionOrTheNext) {
    std::mt19937 random(std::random_device{}());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int rounds = 0;
    while (rounds < 12 && std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        TempFolder folder;
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            FakeWorld world;
            ScanLibrary library("Scans", world.now, world.environment());
            // A small budget, so that within one round the child can pass through compactions as
            // well as journal writes.
            LibraryStore store(folder.path(), {4096, 4096});
            for (int version = 1;; ++version) {
                evolve(library, version, world);
                store.save(library);
                // Written only after save has returned, so a number in the pipe stands for a
                // finished save. The child leaves by _exit, which skips the destructor that would
                // remove the folder.
                if (::write(report[1], &version, sizeof version) != sizeof version) {
                    ::_exit(1);
                }
            }
        }
        ::close(report[1]);
        // Waits 10 to 309 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 300));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        int saved = 0;
        int version = 0;
        // Ends once the pipe is drained: the parent has closed its own write end and the child is
        // dead, so read returns 0.
        while (::read(report[0], &version, sizeof version) == sizeof version) {
            saved = version;
        }
        ::close(report[0]);
        SCOPED_TRACE("round " + std::to_string(rounds) + ", last saved version " + std::to_string(saved));

        LibraryStore reader(folder.path());
        ScanLibrary loaded = reader.load("Scans");
        EXPECT_FALSE(reader.isSavingBlocked());
        if (saved == 0) {
            continue; // killed before the first save finished
        }
        ScanLibrary last = versionAt(saved);
        // The kill may fall after a save finished but before its number was sent, so the next
        // version counts as well.
        ScanLibrary next = versionAt(saved + 1);
        EXPECT_EQ(recoveryViolation(loaded, last, next), "");
        // Every entry of the last saved version is there (possibly in its next version).
        for (const ScanEntry& entry : last.entries) {
            // An entry may be missing only if the next version has deleted it.
            bool kept =
                loaded.index.entryPosition.contains(entry.id) || !next.index.entryPosition.contains(entry.id);
            EXPECT_TRUE(kept) << "entry " << entry.code << " lost";
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GE(rounds, 3);
}

} // namespace
} // namespace vantorel
