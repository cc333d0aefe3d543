#include "LibraryTestSupport.h"
#include "StoreTestSupport.h"

#include "core/library/DurableFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace vantorel {
namespace {

using testing::FaultyFileSystem;
using testing::TempFolder;

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::function<Uuid()> counter() {
    auto next = std::make_shared<std::uint64_t>(0);
    return [next] { return testing::testId(++*next); };
}

TEST(DurableFilesTest, WriteDurablyReplacesWholeOrLeavesTheOldFile) {
    TempFolder folder;
    auto faulty = std::make_shared<FaultyFileSystem>();
    DurableFiles files(faulty, counter());
    const std::string target = folder.file("index.json");
    files.writeDurably("old", target);
    EXPECT_EQ(modeOf(target), 0600u);
    for (int step = 1; step <= 5; ++step) { // open, write, fsync, close, rename
        SCOPED_TRACE(step);
        faulty->failAt = faulty->counted + step;
        EXPECT_THROW(files.writeDurably("new bytes", target), std::system_error);
        EXPECT_EQ(folder.read("index.json"), "old");
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder.path())) {
            names.push_back(item.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"index.json"});
    }
    faulty->failAt = 0;
    files.writeDurably("new", target);
    EXPECT_EQ(folder.read("index.json"), "new");
}

TEST(DurableFilesTest, AnErrorNumberTheSystemDoesNotKnowIsReportedAsEIO) {
    TempFolder folder;
    auto faulty = std::make_shared<FaultyFileSystem>();
    DurableFiles files(faulty, counter());
    // Numbers it does not know become EIO; a known one passes through.
    const struct {
        int failure;
        int reported;
    } cases[] = {{4242, EIO}, {100000, EIO}, {ENOSPC, ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        faulty->error = c.failure;
        faulty->failAt = faulty->counted + 2; // the write
        try {
            files.writeDurably("bytes", folder.file("a.json"));
            FAIL() << "the failing write succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.reported);
        }
    }
}

// A device that accepts nothing and reports no error.
class StalledFileSystem final : public StoreFileSystem {
  public:
    int writes = 0;
    int open(const std::string& path, int flags, mode_t mode) override {
        return live->open(path, flags, mode);
    }
    ssize_t write(int, const char*, std::size_t) override {
        ++writes;
        return 0;
    }
    int fsync(int fd) override { return live->fsync(fd); }
    int close(int fd) override { return live->close(fd); }
    int rename(const std::string& a, const std::string& b) override { return live->rename(a, b); }
    int renameNoReplace(const std::string& a, const std::string& b) override {
        return live->renameNoReplace(a, b);
    }
    int unlink(const std::string& p) override { return live->unlink(p); }
    int mkdir(const std::string& p, mode_t m) override { return live->mkdir(p, m); }
    int chmod(const std::string& p, mode_t m) override { return live->chmod(p, m); }
    int read(const std::string& p, std::string& b) override { return live->read(p, b); }
    int list(const std::string& p, std::vector<std::string>& n) override { return live->list(p, n); }
    bool exists(const std::string& p) override { return live->exists(p); }
    int syncDirectory(const std::string& p) override { return live->syncDirectory(p); }

  private:
    std::shared_ptr<StoreFileSystem> live = StoreFileSystem::posix();
};

TEST(DurableFilesTest, AWriteThatMovesNothingFailsAfterOneRetry) {
    TempFolder folder;
    auto stalled = std::make_shared<StalledFileSystem>();
    DurableFiles files(stalled, counter());
    try {
        files.writeDurably("bytes", folder.file("a.json"));
        FAIL() << "a stalled write succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    EXPECT_EQ(stalled->writes, 2);
    EXPECT_FALSE(folder.exists("a.json"));
    files.writeAll("", 1); // nothing to write: no call
    EXPECT_EQ(stalled->writes, 2);
}

TEST(DurableFilesTest, AppendCreatesPrivateFilesAndKeepsTheModeOfExistingOnes) {
    TempFolder folder;
    DurableFiles files(StoreFileSystem::posix(), counter());
    files.appendDurably("a\n", folder.file("journal-1.jsonl"));
    EXPECT_EQ(modeOf(folder.file("journal-1.jsonl")), 0600u);
    ::chmod(folder.file("journal-1.jsonl").c_str(), 0640);
    files.appendDurably("b\n", folder.file("journal-1.jsonl"));
    EXPECT_EQ(folder.read("journal-1.jsonl"), "a\nb\n");
    EXPECT_EQ(modeOf(folder.file("journal-1.jsonl")), 0640u);
}

TEST(DurableFilesTest, PrivateFoldersAreCreatedWithParentsAndTightened) {
    TempFolder folder;
    DurableFiles files(StoreFileSystem::posix(), counter());
    files.createPrivateStoreDirectory(folder.file("a/b/lists"));
    EXPECT_EQ(modeOf(folder.file("a/b/lists")), 0700u);
    ::chmod(folder.file("a/b/lists").c_str(), 0755);
    files.createPrivateStoreDirectory(folder.file("a/b/lists"));
    EXPECT_EQ(modeOf(folder.file("a/b/lists")), 0700u);
}

TEST(DurableFilesTest, MovingAsideNeverReplacesAnything) {
    TempFolder folder;
    DurableFiles files(StoreFileSystem::posix(), counter());
    std::vector<std::string> moved;
    for (int i = 0; i < 3; ++i) {
        folder.write("index.json", std::to_string(i));
        std::optional<std::string> to = files.moveAside(folder.file("index.json"), 1700000000.9);
        ASSERT_TRUE(to);
        moved.push_back(lastComponent(*to));
    }
    EXPECT_EQ(moved,
              (std::vector<std::string>{"index.json.corrupt-1700000000", "index.json.corrupt-1700000000-1",
                                        "index.json.corrupt-1700000000-2"}));
    EXPECT_EQ(folder.read("index.json.corrupt-1700000000"), "0");

    folder.write("lists/x.json", "x");
    ASSERT_TRUE(files.moveAside(folder.file("lists"), 5));
    EXPECT_EQ(folder.read("lists.corrupt-5/x.json"), "x");
    EXPECT_FALSE(files.moveAside(folder.file("missing"), 5));

    struct Case {
        double now;
        const char* suffix;
    } odd[] = {{std::nan(""), "0"},
               {-5, "0"},
               {std::numeric_limits<double>::infinity(), "0"},
               {1e300, "253402300799"}};
    for (const Case& c : odd) {
        folder.write("o.json", "o");
        std::optional<std::string> to = files.moveAside(folder.file("o.json"), c.now);
        ASSERT_TRUE(to);
        EXPECT_TRUE(lastComponent(*to).starts_with(std::string("o.json.corrupt-") + c.suffix)) << *to;
    }
}

} // namespace
} // namespace vantorel
