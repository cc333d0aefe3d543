/*
 * Tries the crash-point explorer on a tiny store whose right answer is known: the sound form must
 * pass, and each of three broken forms must fail with the expected message. The workload saves 1,
 * 2 and 3 and notes a promise after each save returns. The checker then starts the store on a disk
 * the explorer hands it and compares what it reads with the last promise made by that point.
 */
#include "support/CrashPointExplorer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel {
namespace {

using testing::CrashPointExplorer;
using testing::Promises;
using testing::SimulatedFileSystem;

// One number in a file, replaced whole through a temporary file. Each flag leaves out a step a
// sound store takes.
struct LittleStore {
    // Without this sync the new name can reach the disk before the bytes do, leaving an empty file
    // where the old value was.
    bool syncsTheTemporaryFile = true;
    // Without this sync a power cut can undo the rename after save has returned, so a promised
    // value is lost.
    bool syncsTheFolder = true;
    // When false, a passing read error makes start write 0 over a value that was still good.
    bool keepsWhatItCannotRead = true;

    // The disk calls report failure as a negative error number, so -EIO becomes a system_error
    // holding EIO.
    static void check(long result, const char* what) {
        if (result < 0) {
            throw std::system_error(static_cast<int>(-result), std::generic_category(), what);
        }
    }

    void save(FileSystem& disk, int value) const {
        const std::string bytes = std::to_string(value);
        // O_TRUNC empties a temporary file left by a save that was cut short, so old bytes cannot
        // trail the new ones.
        FileSystem::Descriptor file(disk, disk.open("/s/value.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0600));
        check(file.get(), "open");
        check(disk.write(file.get(), bytes.data(), bytes.size()), "write");
        if (syncsTheTemporaryFile) {
            check(disk.fsync(file.get()), "fsync");
        }
        check(disk.rename("/s/value.tmp", "/s/value"), "rename");
        if (syncsTheFolder) {
            check(disk.syncDirectory("/s"), "fsync /s");
        }
    }

    // The value kept, none when there is none yet.
    std::optional<int> start(FileSystem& disk) const {
        std::string bytes;
        const int read = disk.readFile("/s/value", bytes);
        if (read == -ENOENT) {
            return std::nullopt;
        }
        if (read < 0 && !keepsWhatItCannotRead) {
            save(disk, 0); // starts afresh over what it could not read
            return 0;
        }
        check(read, "read");
        // An empty file counts as no value, which also keeps std::stoi from throwing on it.
        return bytes.empty() ? std::nullopt : std::optional(std::stoi(bytes));
    }
};

CrashPointExplorer::Report explore(const LittleStore& store) {
    auto disk = std::make_shared<SimulatedFileSystem>();
    disk->makeDirectories("/s");
    Promises<int> saved(*disk);
    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        for (int value = 1; value <= 3; ++value) {
            store.save(*on, value);
            // Noted only once save has returned: a save that throws promises nothing.
            saved.add(value);
        }
    };
    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        std::optional<int> value;
        try {
            value = store.start(*on);
        } catch (const std::system_error&) {
            if (attempt.faulted) {
                return; // a start may fail while the disk does; it must not lose anything
            }
            throw;
        }
        const std::vector<int> promised = saved.madeBy(attempt.operation);
        // An empty optional compares less than any number, so reading nothing after a promise is a
        // loss too. A newer value is fine: with 1 and 2 promised, reading 3 passes, since the
        // third rename may have reached the disk before its save returned.
        if (!promised.empty() && value < promised.back()) {
            broken.push_back("read " + (value ? std::to_string(*value) : "nothing") + " after " +
                             std::to_string(promised.back()) + " was saved");
        }
    };
    return CrashPointExplorer({.coverage = "full"}).explore(disk, workload, checker);
}

TEST(CrashPointExplorer, PassesASoundStoreAndFindsEachStepAWrongOneLeavesOut) {
    const CrashPointExplorer::Report sound = explore(LittleStore{});
    EXPECT_TRUE(sound.passed()) << sound.summary();
    EXPECT_EQ(sound.operations,
              3u * 8u); // open, write, fsync, close, rename, and the folder's open, fsync, close
    EXPECT_GT(sound.states, sound.crashPoints / 2);
    // Shows that faults were really tried, without which a pass would say nothing about read
    // errors.
    EXPECT_GT(sound.faultSites, 0u);

    // The three flags follow the order of LittleStore's fields, one false in each case. The
    // expected text includes the checker's own wording, so the two must change together.
    struct Case {
        const char* what;
        LittleStore store;
        const char* found; // in the description of a broken promise
    } cases[] = {
        {"renames a file it did not sync", {false, true, true}, "; start: read nothing after 3 was saved"},
        {"does not sync the folder after the rename",
         {true, false, true},
         "; start: read nothing after 3 was saved"},
        {"empties a file it could not read",
         {true, true, false},
         "start with a fault, then one after it was mended (read of /s/value fails with EIO): read 0 after "
         "3"},
    };
    for (const Case& c : cases) {
        const CrashPointExplorer::Report report = explore(c.store);
        EXPECT_FALSE(report.passed()) << c.what;
        EXPECT_TRUE(std::any_of(
            report.failures.begin(), report.failures.end(),
            [&](const std::string& failure) { return failure.find(c.found) != std::string::npos; }))
            << c.what << "\n"
            << report.summary(40);
    }
}

} // namespace
} // namespace vantorel
