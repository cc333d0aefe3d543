/*
 * Checks that file writes either take full effect or leave the old file, and that files and
 * folders get private modes and damaged ones are moved aside without loss. Failures are staged on
 * a simulated disk where a chosen call can be made to go wrong. Modes and names are checked in a
 * temporary folder through the live file system. DurableFiles takes its file system and its source
 * of ids from outside, which is what lets the tests swap both.
 */
#include "LibraryTestSupport.h"
#include "StoreTestSupport.h"
#include "support/SimulatedFileSystem.h"

#include "core/library/DurableFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace vantorel {
namespace {

using testing::SimulatedFileSystem;
using testing::TempFolder;
using Call = SimulatedFileSystem::Call;

namespace fs = std::filesystem;

// Masks off the file type and keeps the permission bits. The struct starts zeroed, so a path that
// can't be read gives 0, which matches no mode expected here.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Hands out testId(1), testId(2) and so on. The number sits behind a shared pointer because
// std::function may be copied, and copies must carry on one count instead of repeating ids.
std::function<Uuid()> counter() {
    auto next = std::make_shared<std::uint64_t>(0);
    return [next] { return testing::testId(++*next); };
}

TEST(DurableFilesTest, WriteDurablyReplacesWholeOrLeavesTheOldFile) {
    auto disk = std::make_shared<SimulatedFileSystem>();
    DurableFiles files(disk, counter());
    const std::string target = "/store/index.json";
    disk->makeDirectories("/store");
    files.writeDurably("old", target);
    EXPECT_EQ(disk->permissions(target), 0600u);
    // Breaks the steps of a replacing write one at a time. Rename comes last, so a failure at any
    // of these points must leave "old" readable under the target name.
    for (Call step : {Call::open, Call::write, Call::fsync, Call::close, Call::rename}) {
        SCOPED_TRACE(SimulatedFileSystem::name(step));
        disk->inject({step, "", EIO});
        EXPECT_THROW(files.writeDurably("new bytes", target), std::system_error);
        disk->clearFaults();
        EXPECT_EQ(disk->contents(target), "old");
        // The target has to be the sole file left, so a temporary file that outlived the failure
        // would show up here.
        EXPECT_EQ(disk->tree("/store"), std::vector<std::string>{target});
    }
    files.writeDurably("new", target);
    EXPECT_EQ(disk->contents(target), "new");
}

TEST(DurableFilesTest, AnErrorNumberTheSystemDoesNotKnowIsReportedAsEIO) {
    auto disk = std::make_shared<SimulatedFileSystem>();
    DurableFiles files(disk, counter());
    // Numbers it does not know become EIO; a known one passes through.
    const struct {
        int failure;
        int reported;
    } cases[] = {{4242, EIO}, {100000, EIO}, {ENOSPC, ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        disk->inject({Call::write, "", c.failure});
        try {
            files.writeDurably("bytes", "/a.json");
            // FAIL records the failure and returns without throwing, so the catch below can't
            // swallow it.
            FAIL() << "the failing write succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.reported);
        }
    }
}

TEST(DurableFilesTest, AWriteThatMovesNothingFailsAfterOneRetry) {
    auto disk = std::make_shared<SimulatedFileSystem>();
    DurableFiles files(disk, counter());
    disk->inject({Call::write, "", 0, 0, true}); // a device that accepts nothing and says nothing
    try {
        files.writeDurably("bytes", "/a.json");
        FAIL() << "a stalled write succeeded";
    } catch (const std::system_error& error) {
        // A write that reports zero bytes brings no error number of its own, so EIO has to be
        // supplied.
        EXPECT_EQ(error.code().value(), EIO);
    }
    // The first attempt plus one retry; without a limit a stalled device would loop forever.
    EXPECT_EQ(disk->count(Call::write, ""), 2);
    EXPECT_FALSE(disk->present("/a.json"));
    files.writeAll("", 1); // nothing to write: no call
    EXPECT_EQ(disk->count(Call::write, ""), 2);
}

TEST(DurableFilesTest, AppendCreatesPrivateFilesAndKeepsTheModeOfExistingOnes) {
    TempFolder folder;
    DurableFiles files(FileSystem::live(), counter());
    files.appendDurably("a\n", folder.file("journal-1.jsonl"));
    EXPECT_EQ(modeOf(folder.file("journal-1.jsonl")), 0600u);
    ::chmod(folder.file("journal-1.jsonl").c_str(), 0640);
    // The mode was changed to 0640 just before, so an append that set 0600 again would be caught.
    files.appendDurably("b\n", folder.file("journal-1.jsonl"));
    EXPECT_EQ(folder.read("journal-1.jsonl"), "a\nb\n");
    EXPECT_EQ(modeOf(folder.file("journal-1.jsonl")), 0640u);
}

TEST(DurableFilesTest, PrivateFoldersAreCreatedWithParentsAndTightened) {
    TempFolder folder;
    DurableFiles files(FileSystem::live(), counter());
    files.createPrivateStoreDirectory(folder.file("a/b/lists"));
    EXPECT_EQ(modeOf(folder.file("a/b/lists")), 0700u);
    ::chmod(folder.file("a/b/lists").c_str(), 0755);
    // The folder now exists with mode 0755, so this call must both accept it and bring it back to
    // 0700.
    files.createPrivateStoreDirectory(folder.file("a/b/lists"));
    EXPECT_EQ(modeOf(folder.file("a/b/lists")), 0700u);
}

TEST(DurableFilesTest, MovingAsideNeverReplacesAnything) {
    TempFolder folder;
    DurableFiles files(FileSystem::live(), counter());
    std::vector<std::string> moved;
    // Three moves within the same second: the fraction of 1700000000.9 is cut off, and the second
    // and third get -1 and -2 to avoid the names already taken.
    for (int i = 0; i < 3; ++i) {
        folder.write("index.json", std::to_string(i));
        std::optional<std::string> to = files.moveAside(folder.file("index.json"), 1700000000.9);
        ASSERT_TRUE(to);
        moved.push_back(lastComponent(*to));
    }
    EXPECT_EQ(moved,
              (std::vector<std::string>{"index.json.corrupt-1700000000", "index.json.corrupt-1700000000-1",
                                        "index.json.corrupt-1700000000-2"}));
    // The first file moved still holds "0", so the later moves did not overwrite it.
    EXPECT_EQ(folder.read("index.json.corrupt-1700000000"), "0");

    folder.write("lists/x.json", "x");
    // A folder moves as a whole, with its contents.
    ASSERT_TRUE(files.moveAside(folder.file("lists"), 5));
    EXPECT_EQ(folder.read("lists.corrupt-5/x.json"), "x");
    EXPECT_FALSE(files.moveAside(folder.file("missing"), 5));

    struct Case {
        double now;
        // Turning such doubles straight into an integer is undefined in C++, so they must be
        // bounded first: NaN, negative and infinite times become 0, and 1e300 stops at the upper
        // limit.
        const char* suffix;
    } odd[] = {{std::nan(""), "0"},
               {-5, "0"},
               {std::numeric_limits<double>::infinity(), "0"},
               {1e300, "253402300799"}};
    for (const Case& c : odd) {
        folder.write("o.json", "o");
        std::optional<std::string> to = files.moveAside(folder.file("o.json"), c.now);
        ASSERT_TRUE(to);
        // Compares the start of the name because the first three cases all map to 0, so the second
        // and third collide and get a number added.
        EXPECT_TRUE(lastComponent(*to).starts_with(std::string("o.json.corrupt-") + c.suffix)) << *to;
    }
}

} // namespace
} // namespace vantorel
