#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using testing::SimulatedFileSystem;
using Call = SimulatedFileSystem::Call;

std::string readAll(SimulatedFileSystem& disk, const std::string& path) {
    std::string bytes;
    EXPECT_EQ(disk.readFile(path, bytes), 0) << path;
    return bytes;
}

void writeTo(SimulatedFileSystem& disk, const std::string& path, const std::string& bytes, int flags = 0) {
    FileSystem::Descriptor file(disk, disk.open(path, O_WRONLY | O_CREAT | flags, 0600));
    ASSERT_TRUE(file) << path;
    ASSERT_EQ(disk.write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int syncPath(SimulatedFileSystem& disk, const std::string& path) {
    FileSystem::Descriptor file(disk, disk.open(path, O_RDONLY));
    return file ? disk.fsync(file.get()) : file.get();
}

// What the stores lean on, answered as Linux answers it.
TEST(SimulatedFileSystem, AnswersLikeTheKernel) {
    SimulatedFileSystem disk;
    disk.writeFile("/d/file", "abc");
    disk.symlink("/d/file", "/d/link");
    disk.mkfifo("/d/fifo");
    disk.makeDirectories("/d/sub");
    disk.writeFile("/d/sealed", "x", 0);
    disk.writeFile("/other/theirs", "x", 0600);
    disk.setOwner("/other/theirs", 4321);
    disk.makeDirectories("/ro");
    disk.setReadOnly("/ro", true);
    disk.writeFile("/ro/file", "x");

    struct Case {
        const char* what;
        std::function<long()> call;
        long result;
    } cases[] = {
        {"exclusive create over a file", [&] { return disk.open("/d/file", O_WRONLY | O_CREAT | O_EXCL); },
         -EEXIST},
        {"exclusive create over a link", [&] { return disk.open("/d/link", O_WRONLY | O_CREAT | O_EXCL); },
         -EEXIST},
        {"no-follow open of a link", [&] { return disk.open("/d/link", O_RDONLY | O_NOFOLLOW); }, -ELOOP},
        {"write-only FIFO nobody reads", [&] { return disk.open("/d/fifo", O_WRONLY | O_NONBLOCK); }, -ENXIO},
        {"a folder opened to write", [&] { return disk.open("/d/sub", O_WRONLY); }, -EISDIR},
        {"a file opened as a folder", [&] { return disk.open("/d/file", O_RDONLY | O_DIRECTORY); }, -ENOTDIR},
        {"a path through a file", [&] { return disk.open("/d/file/x", O_RDONLY); }, -ENOTDIR},
        {"mode 000", [&] { return disk.open("/d/sealed", O_RDONLY); }, -EACCES},
        {"chmod of another user's file", [&] { return disk.chmod("/other/theirs", 0600); }, -EPERM},
        {"write on a read-only mount", [&] { return disk.open("/ro/file", O_WRONLY); }, -EROFS},
        {"create on a read-only mount", [&] { return disk.mkdir("/ro/new", 0700); }, -EROFS},
        {"rename without replacing", [&] { return disk.renameNoReplace("/d/link", "/d/file"); }, -EEXIST},
        {"a folder into itself", [&] { return disk.rename("/d", "/d/sub/d"); }, -EINVAL},
        {"unlink of a folder", [&] { return disk.unlink("/d/sub"); }, -EISDIR},
        {"mkdir over a file", [&] { return disk.mkdir("/d/file", 0700); }, -EEXIST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }

    // O_APPEND writes at the end whatever the offset; pread leaves the offset alone.
    FileSystem::Descriptor file(disk, disk.open("/d/file", O_RDWR | O_APPEND));
    ASSERT_TRUE(file);
    EXPECT_EQ(disk.lseek(file.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(disk.write(file.get(), "de", 2), 2);
    char bytes[3] = {};
    EXPECT_EQ(disk.pread(file.get(), bytes, 2, 1), 2);
    EXPECT_EQ(std::string(bytes, 2), "bc");
    EXPECT_EQ(readAll(disk, "/d/link"), "abcde");

    // A FIFO read without a writer reads nothing; opened to block, it is reported as a hang.
    FileSystem::Descriptor fifo(disk, disk.open("/d/fifo", O_RDONLY | O_NONBLOCK));
    EXPECT_EQ(disk.read(fifo.get(), bytes, 1), 0);
    EXPECT_EQ(disk.open("/d/fifo", O_RDONLY), -EDEADLK);
    EXPECT_EQ(disk.hangs(), std::vector<std::string>{"/d/fifo"});
}

// A power cut leaves what was synced, and each file's and folder's unsynced part lost, kept or
// (a file's last write) torn; a failed sync loses its bytes for good.
TEST(SimulatedFileSystem, PowerCutsLeaveWhatWasSyncedAndVariantsOfTheRest) {
    SimulatedFileSystem disk;
    disk.makeDirectories("/d");
    writeTo(disk, "/d/new", "0123456789"); // neither the bytes nor the name synced

    std::map<std::string, std::optional<std::string>> left;
    for (const SimulatedFileSystem::PowerCut& cut : disk.powerCutsNow()) {
        left[cut.variant] = SimulatedFileSystem::restore(cut)->contents("/d/new");
    }
    EXPECT_EQ(left, (std::map<std::string, std::optional<std::string>>{
                        {"all lost", std::nullopt},
                        {"all kept", "0123456789"},
                        {"/d/new torn", "01234"},
                        {"/d/new lost alone", ""},
                    }));

    // Synced bytes under a name whose folder was synced survive; a rename over it does not until
    // the folder is synced again.
    ASSERT_EQ(syncPath(disk, "/d/new"), 0);
    ASSERT_EQ(syncPath(disk, "/d"), 0);
    writeTo(disk, "/d/next", "new");
    ASSERT_EQ(syncPath(disk, "/d/next"), 0);
    ASSERT_EQ(disk.rename("/d/next", "/d/new"), 0);
    EXPECT_EQ(disk.afterPowerCut()->contents("/d/new"), "0123456789");
    ASSERT_EQ(syncPath(disk, "/d"), 0);
    EXPECT_EQ(disk.afterPowerCut()->contents("/d/new"), "new");

    // The bytes of a failed sync stay readable but never reach the disk, even when a later sync
    // of the same file succeeds.
    writeTo(disk, "/d/new", "A", O_APPEND);
    disk.inject({Call::fsync, "new", EIO});
    EXPECT_EQ(syncPath(disk, "/d/new"), -EIO);
    writeTo(disk, "/d/new", "B", O_APPEND);
    EXPECT_EQ(syncPath(disk, "/d/new"), 0);
    EXPECT_EQ(disk.contents("/d/new"), "newAB");
    EXPECT_EQ(disk.afterPowerCut()->contents("/d/new"), std::string("new\0B", 5));
}

// Unsynced writes may reach the disk in any order: a later write kept over an earlier one lost
// leaves NUL bytes where the earlier one was. A write is torn at a line end or a sector bound too.
TEST(SimulatedFileSystem, PowerCutsKeepAnySubsetOfUnsyncedWritesAndTearAtLinesAndSectors) {
    SimulatedFileSystem disk;
    disk.makeDirectories("/d");
    disk.writeFile("/d/log", "h\n");
    for (const char* line : {"a\n", "b\n", "c\n"}) {
        writeTo(disk, "/d/log", line, O_APPEND);
    }
    writeTo(disk, "/d/big", std::string(600, 'x') + "\n" + std::string(10, 'y') + "\n");

    std::map<std::string, std::optional<std::string>> log, big;
    for (const SimulatedFileSystem::PowerCut& cut : disk.powerCutsNow()) {
        const auto restored = SimulatedFileSystem::restore(cut);
        log[cut.variant] = restored->contents("/d/log");
        big[cut.variant] = restored->contents("/d/big");
    }
    const std::string nul(2, '\0');
    const std::map<std::string, std::string> expected = {
        {"/d/log writes {1} of 3 kept", "h\na\n"},
        {"/d/log writes {2} of 3 kept", "h\n" + nul + "b\n"},
        {"/d/log writes {3} of 3 kept", "h\n" + nul + nul + "c\n"},
        {"/d/log writes {1,3} of 3 kept", "h\na\n" + nul + "c\n"},
        {"/d/log writes {2,3} of 3 kept", "h\n" + nul + "b\nc\n"},
        {"/d/log torn", "h\na\nb\nc"},
        {"/d/log lost alone", "h\n"},
    };
    for (const auto& [variant, bytes] : expected) {
        EXPECT_EQ(log[variant], bytes) << variant;
    }
    EXPECT_EQ(big["/d/big torn at a line end (601 of 612 bytes)"], std::string(600, 'x') + "\n");
    EXPECT_EQ(big["/d/big torn at a sector bound (512 of 612 bytes)"], std::string(512, 'x'));
    // Data written back late while the names were committed: each file there, its bytes not.
    EXPECT_EQ(log["every file's unsynced bytes lost, every name kept"], "h\n");
    EXPECT_EQ(big["every file's unsynced bytes lost, every name kept"], "");
    EXPECT_EQ(big["all lost"], std::nullopt);

    // Every subset up to eight writes when asked for all.
    for (int i = 0; i < 3; ++i) {
        writeTo(disk, "/d/log", "z\n", O_APPEND);
    }
    std::size_t representative = 0, every = 0;
    for (const SimulatedFileSystem::PowerCut& cut : disk.powerCutsNow()) {
        representative += cut.variant.starts_with("/d/log writes") ? 1 : 0;
    }
    for (const SimulatedFileSystem::PowerCut& cut : disk.powerCutsNow(SimulatedFileSystem::Cuts::every)) {
        every += cut.variant.starts_with("/d/log writes") ? 1 : 0;
    }
    EXPECT_EQ(representative, 8u) << "each of six lost alone, only the first, only the last";
    EXPECT_EQ(every, 62u);
}

TEST(SimulatedFileSystem, FaultsFireByCallPathAndCount) {
    SimulatedFileSystem disk;
    disk.writeFile("/d/a", "a");
    disk.writeFile("/d/b", "b");
    disk.inject({Call::open, "b", EACCES, 1});       // the second open of b
    disk.inject({Call::read, "/d/a", EIO, 0, true}); // every read of a
    std::string bytes;
    EXPECT_EQ(disk.readFile("/d/b", bytes), 0);
    EXPECT_EQ(disk.readFile("/d/b", bytes), -EACCES);
    EXPECT_EQ(disk.readFile("/d/b", bytes), 0);
    EXPECT_EQ(disk.readFile("/d/a", bytes), -EIO);
    EXPECT_EQ(disk.readFile("/d/a", bytes), -EIO);
    EXPECT_EQ(disk.count(Call::open, "b"), 3);

    // A short write moves half and the next write fails; anyChange counts only what changes.
    disk.clearFaults();
    disk.inject({Call::anyChange, "", ENOSPC, 1, false, true});
    FileSystem::Descriptor file(disk, disk.open("/d/a", O_WRONLY | O_APPEND)); // the first change
    EXPECT_EQ(disk.write(file.get(), "1234", 4), 2);
    EXPECT_EQ(disk.write(file.get(), "34", 2), -ENOSPC);
    EXPECT_EQ(disk.write(file.get(), "34", 2), 2);
    EXPECT_EQ(disk.contents("/d/a"), "a1234");
}

// A disk restored from a moment is its own: changing it changes neither the moment nor another.
TEST(SimulatedFileSystem, RestoredDisksShareNothingThatChanges) {
    SimulatedFileSystem disk;
    disk.writeFile("/d/file", "one");
    disk.startRecording();
    writeTo(disk, "/d/file", "two", O_TRUNC);
    const std::vector<SimulatedFileSystem::Moment> moments = disk.stopRecording();
    ASSERT_EQ(moments.size(), 3u); // before, the truncating open, the write
    const SimulatedFileSystem::PowerCut cut = SimulatedFileSystem::powerCuts(moments.front()).front();
    auto first = SimulatedFileSystem::restore(cut);
    auto second = SimulatedFileSystem::restore(cut);
    writeTo(*first, "/d/file", "three", O_APPEND);
    EXPECT_EQ(first->contents("/d/file"), "onethree");
    EXPECT_EQ(second->contents("/d/file"), "one");
    EXPECT_EQ(SimulatedFileSystem::restore(cut)->contents("/d/file"), "one");
    EXPECT_EQ(disk.contents("/d/file"), "two");
}

// A slow sync holds up only its caller; what another thread writes meanwhile is not synced by it.
TEST(SimulatedFileSystem, ASlowSyncCarriesOnlyWhatWasWrittenBeforeIt) {
    SimulatedFileSystem disk;
    disk.makeDirectories("/d");
    writeTo(disk, "/d/file", "before ");
    ASSERT_EQ(syncPath(disk, "/d"), 0);
    disk.slowDown(Call::fsync, "file", std::chrono::milliseconds(200));
    std::thread syncing([&] { EXPECT_EQ(syncPath(disk, "/d/file"), 0); });
    while (disk.count(Call::fsync, "file") == 0) {
        std::this_thread::yield();
    }
    writeTo(disk, "/d/file", "during", O_APPEND);
    syncing.join();
    EXPECT_EQ(disk.contents("/d/file"), "before during");
    EXPECT_EQ(disk.afterPowerCut()->contents("/d/file"), "before ");
}

TEST(SimulatedFileSystem, ServesSeveralThreadsAtOnce) {
    SimulatedFileSystem disk;
    disk.makeDirectories("/d");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            const std::string path = "/d/" + std::to_string(t);
            FileSystem::Descriptor file(disk, disk.open(path, O_WRONLY | O_CREAT | O_APPEND, 0600));
            for (int n = 0; n < 200; ++n) {
                disk.write(file.get(), "x", 1);
                disk.fdatasync(file.get());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(disk.contents("/d/" + std::to_string(t)), std::string(200, 'x'));
    }
}

} // namespace
} // namespace vantorel
