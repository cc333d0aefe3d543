/*
 * Checks the file routines for private data against a real temporary folder, and once against a
 * simulated file system. The fixture gives each test its own folder and a known umask, so
 * permission checks give the same result on every machine. Two helpers turn thrown errors into
 * plain values, which lets a test compare the reason for a failure and then look at what is left
 * on disk. Most tests follow that pattern: prepare files, make the call, and verify contents,
 * modes and directory entries, after failures as well. The last test sends signals to its own
 * thread while it writes to a pipe.
 */
#include "app/runtime/SecureFile.h"
#include "app/runtime/PosixError.h"
#include "support/FileSizeLimit.h"
#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using SecureFile::UnsafeFileError;
using testing::FileSizeLimit;

mode_t modeOf(const fs::path& path) {
    // lstat reports on a link itself and not on its target. The mask drops the file type and keeps
    // the permission bits with setuid, setgid and sticky.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The mode is set after writing because the umask narrows the mode at creation: under 022, a
// requested 0666 would come out as 0644.
void writeFile(const fs::path& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Returns the error number of a PosixError, or 0 if the operation succeeds. Any other exception
// passes through and fails the test.
template <class F> int posixErrorOf(F&& operation) {
    try {
        operation();
    } catch (const PosixError& error) {
        return error.number();
    }
    return 0;
}

// The counterpart for refusals: no value means the operation was not refused. A PosixError is not
// caught here, so a system error can't pass for a refusal.
template <class F> std::optional<UnsafeFileError::Kind> refusalOf(F&& operation) {
    try {
        operation();
    } catch (const UnsafeFileError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class SecureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "securefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Under 022 new files would normally get 0644 and new folders 0755, so finding 0600 and
        // 0700 shows that the code asked for the tighter mode.
        oldUmask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldUmask_);
        // With an error code remove_all reports failure without throwing, so cleanup can't fail a
        // test that passed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    mode_t oldUmask_ = 022;
};

// Sets a variable for the length of a scope, or unsets it when the value is null. The destructor
// restores the earlier state, including "not set". Only the pointer to the name is kept, so the
// name must outlive the object, as a literal does.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied at once, because the setenv below may invalidate the text that getenv points
            // to.
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PosixErrorTest, KeepsKnownNumbersAndMapsUnknownOnesToEIO) {
    EXPECT_EQ(PosixError(ENOENT, "open").number(), ENOENT);
    EXPECT_EQ(PosixError(ENOENT, "open").code(), std::errc::no_such_file_or_directory);
    // Zero, a negative number and one beyond the known errors all become EIO, so the error never
    // carries a number without meaning.
    for (int unknown : {0, -3, 100000}) {
        EXPECT_EQ(PosixError(unknown, "open").number(), EIO) << unknown;
    }
}

TEST(SecureFilePathsTest, SupportFolderFollowsXdgDataHome) {
    // Fixes the base for the fallback path, whatever the machine's own HOME is.
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv data("XDG_DATA_HOME", "/data/place");
        EXPECT_EQ(SecureFile::appSupportDirectory(), "/data/place/dev.uzuvazi.vidurido.mac");
        EXPECT_EQ(SecureFile::defaultCSVDirectory(), "/data/place/dev.uzuvazi.vidurido.mac/Logs");
    }
    // Unset, empty and relative values are all ignored, and the path falls back to .local/share
    // under HOME.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(SecureFile::appSupportDirectory(), "/home/someone/.local/share/dev.uzuvazi.vidurido.mac")
            << (unusable ? unusable : "unset");
    }
}

TEST_F(SecureFileTest, CreatePrivateDirectoryMakesParentsAndForcesTheMode) {
    fs::path folder = dir_ / "a" / "b" / "c";
    SecureFile::createPrivateDirectory(folder);
    EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);

    ::chmod(folder.c_str(), 0755);
    // The second call finds the folder there already, loosened to 0755, and must still bring it
    // back to 0700.
    SecureFile::createPrivateDirectory(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(SecureFileTest, EnsureDirectoryLeavesWhatStandsThere) {
    fs::path existing = dir_ / "existing";
    ::mkdir(existing.c_str(), 0755);
    ::chmod(existing.c_str(), 0755);
    SecureFile::ensureDirectory(existing);
    EXPECT_EQ(modeOf(existing), 0755u);

    fs::path nested = dir_ / "x" / "y";
    SecureFile::ensureDirectory(nested);
    // Parents created on the way are private too, not just the last folder.
    EXPECT_EQ(modeOf(dir_ / "x"), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);

    // A file in the way counts as done; the later write inside it fails on its own.
    fs::path file = dir_ / "file";
    writeFile(file, "x");
    EXPECT_NO_THROW(SecureFile::ensureDirectory(file));
    EXPECT_EQ(posixErrorOf([&] { SecureFile::appendPrivately("row", file / "log.csv"); }), ENOTDIR);
    // The strict call reports the same obstacle at once, where ensureDirectory lets it pass.
    EXPECT_EQ(posixErrorOf([&] { SecureFile::createPrivateDirectory(file); }), ENOTDIR);
}

TEST_F(SecureFileTest, EnsureSubfolderForcesOnlyTheDefaultLogFolder) {
    // Places the default log folder inside the test's own folder.
    ScopedEnv data("XDG_DATA_HOME", dir_.c_str());
    fs::path logs = SecureFile::defaultCSVDirectory();
    fs::create_directories(logs);
    // All four spellings name the same folder: plain, with a trailing slash, with "." parts and
    // with "..". The mode is loosened again on each pass, so each spelling has to be recognised by
    // itself.
    for (const fs::path& spelling :
         {logs, fs::path(logs.string() + "/"), logs.parent_path() / "." / "Logs" / ".",
          logs.parent_path() / "Logs" / ".." / "Logs"}) {
        ::chmod(logs.c_str(), 0755);
        SecureFile::ensureSubfolder(spelling);
        EXPECT_EQ(modeOf(logs), 0700u) << spelling;
    }

    fs::path chosen = dir_ / "chosen";
    ::mkdir(chosen.c_str(), 0755);
    ::chmod(chosen.c_str(), 0755);
    // A folder the user picked keeps its mode if it exists; a missing one is created with 0700.
    SecureFile::ensureSubfolder(chosen);
    EXPECT_EQ(modeOf(chosen), 0755u);
    SecureFile::ensureSubfolder(dir_ / "new");
    EXPECT_EQ(modeOf(dir_ / "new"), 0700u);
}

TEST_F(SecureFileTest, AppendWritesTheHeaderOnlyWhenItCreatesTheFile) {
    fs::path file = dir_ / "scans.csv";
    // The result tells whether this call created the file, and only then is the header written.
    EXPECT_TRUE(SecureFile::appendPrivately("row1\n", file, std::string_view("head\n")));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(SecureFile::appendPrivately("row2\n", file, std::string_view("head\n")));
    EXPECT_FALSE(SecureFile::appendPrivately("row3\n", file));
    EXPECT_EQ(contents(file), "head\nrow1\nrow2\nrow3\n");

    fs::path loose = dir_ / "loose.csv";
    // This file exists with mode 0644: the append must tighten it to 0600 and leave out the
    // header.
    writeFile(loose, "old\n", 0644);
    EXPECT_FALSE(SecureFile::appendPrivately("new\n", loose, std::string_view("head\n")));
    EXPECT_EQ(modeOf(loose), 0600u);
    EXPECT_EQ(contents(loose), "old\nnew\n");
}

TEST_F(SecureFileTest, AppendRefusesLinksAndSpecialFiles) {
    fs::path target = dir_ / "target.csv";
    writeFile(target, "target\n", 0644);
    fs::path link = dir_ / "link.csv";
    fs::create_symlink(target, link);
    // Following this link while creating would make nowhere.csv, so the check at the end looks for
    // that file.
    fs::path dangling = dir_ / "dangling.csv";
    fs::create_symlink(dir_ / "nowhere.csv", dangling);
    // Opening a FIFO for writing normally blocks until a reader appears, so a wrong open could
    // hang here instead of failing.
    fs::path fifo = dir_ / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path folder = dir_ / "folder.csv";
    fs::create_directory(folder);

    struct Case {
        fs::path path;
        UnsafeFileError::Kind kind;
    };
    for (const Case& c : {Case{link, UnsafeFileError::Kind::symbolicLink},
                          Case{dangling, UnsafeFileError::Kind::symbolicLink},
                          Case{fifo, UnsafeFileError::Kind::notRegularFile},
                          Case{folder, UnsafeFileError::Kind::notRegularFile}}) {
        EXPECT_EQ(refusalOf([&] { SecureFile::appendPrivately("x\n", c.path); }), c.kind) << c.path;
    }
    // Refusal must come before any change: neither the target's text nor its mode may be touched
    // through the link.
    EXPECT_EQ(contents(target), "target\n");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.csv"));
}

TEST_F(SecureFileTest, AppendRefusesAnotherUsersFile) {
    fs::path file = dir_ / "theirs.csv";
    writeFile(file, "theirs\n", 0666);
    // Giving a file away normally needs root, so the test is skipped for an ordinary user.
    if (::chown(file.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot give a file to another user here";
    }
    // Refused by owner even for a process that could chmod it.
    EXPECT_EQ(refusalOf([&] { SecureFile::appendPrivately("x\n", file); }), UnsafeFileError::Kind::notOwned);
    EXPECT_EQ(contents(file), "theirs\n");
    // The unchanged mode shows that ownership is checked before the permissions are tightened.
    EXPECT_EQ(modeOf(file), 0666u);
}

TEST_F(SecureFileTest, FailedAppendLeavesTheFileAsItWas) {
    fs::path file = dir_ / "scans.csv";
    SecureFile::appendPrivately("row1\n", file, std::string_view("head\n"));
    const std::string before = contents(file);
    {
        // Room for a few bytes only: the write is cut short, then fails.
        FileSizeLimit limit(before.size() + 4);
        // `before` is "head\nrow1\n", 10 bytes, so the limit is 14: of the 65 bytes to append,
        // only 4 fit before the write fails. Those 4 must be taken back.
        EXPECT_EQ(posixErrorOf([&] { SecureFile::appendPrivately(std::string(64, 'x') + "\n", file); }),
                  EFBIG);
    }
    EXPECT_EQ(contents(file), before);
    // Appending must work again after the failure, and the new row must follow the old text
    // directly.
    EXPECT_FALSE(SecureFile::appendPrivately("row2\n", file));
    EXPECT_EQ(contents(file), before + "row2\n");

    // A file the failed call created is removed, so the next append still writes the header.
    fs::path fresh = dir_ / "fresh.csv";
    {
        FileSizeLimit limit(3);
        // The header alone has 5 bytes, so a limit of 3 fails inside it, after the file has been
        // created.
        EXPECT_EQ(
            posixErrorOf([&] { SecureFile::appendPrivately("row\n", fresh, std::string_view("head\n")); }),
            EFBIG);
    }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(SecureFile::appendPrivately("row\n", fresh, std::string_view("head\n")));
    EXPECT_EQ(contents(fresh), "head\nrow\n");
}

TEST_F(SecureFileTest, ReplaceAtomicallyWritesAPrivateFileAndReplacesLinks) {
    fs::path file = dir_ / "state.json";
    SecureFile::replaceAtomically("{\"a\":1}", file);
    EXPECT_EQ(contents(file), "{\"a\":1}");
    EXPECT_EQ(modeOf(file), 0600u);

    fs::path elsewhere = dir_ / "elsewhere.json";
    writeFile(elsewhere, "keep", 0644);
    fs::path link = dir_ / "link.json";
    fs::create_symlink(elsewhere, link);
    SecureFile::replaceAtomically("new", link);
    // The link itself is replaced by a regular file, and its former target keeps its text.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contents(link), "new");
    EXPECT_EQ(contents(elsewhere), "keep");
    // The exact listing also shows that no temporary file stays behind after a success.
    EXPECT_EQ(entries(), (std::vector<std::string>{"elsewhere.json", "link.json", "state.json"}));
}

// What a kill in the middle of a replacement leaves: only that goes, nothing of the user's.
TEST_F(SecureFileTest, LeftoverTemporariesOfAKilledReplacementAreRemovedAndNothingElse) {
    const fs::path file = dir_ / "state.json";
    writeFile(file, "kept");
    // A leftover is named with a dot, the file's name, a UUID and ".tmp". This one and the empty
    // one after it match; the others fail on the UUID, on the file's name, or by being a
    // directory.
    writeFile(dir_ / ".state.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp", "half");
    writeFile(dir_ / ".state.json.0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9.tmp", "");
    writeFile(dir_ / ".state.json.notes.tmp", "the user's");
    writeFile(dir_ / ".settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp", "another file's");
    fs::create_directory(dir_ / ".state.json.11111111-2222-4333-8444-555555555555.tmp");
    EXPECT_EQ(SecureFile::removeLeftoverTemporaries(file), 2u);
    EXPECT_EQ(entries(), (std::vector<std::string>{".settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp",
                                                   ".state.json.11111111-2222-4333-8444-555555555555.tmp",
                                                   ".state.json.notes.tmp", "state.json"}));
    // A missing folder counts as nothing to remove and is not an error.
    EXPECT_EQ(SecureFile::removeLeftoverTemporaries(dir_ / "missing" / "state.json"), 0u);
}

TEST_F(SecureFileTest, FailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
    fs::path file = dir_ / "state.json";
    SecureFile::replaceAtomically("old contents", file);
    {
        FileSizeLimit limit(8);
        // The 100 new bytes can't fit within the limit of 8. The failure must come before the old
        // file is touched, and the partial temporary file must be gone.
        EXPECT_EQ(posixErrorOf([&] { SecureFile::replaceAtomically(std::string(100, 'n'), file); }), EFBIG);
    }
    EXPECT_EQ(contents(file), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});

    // A missing parent folder is not created on the way; the call fails with ENOENT.
    EXPECT_EQ(posixErrorOf([&] { SecureFile::replaceAtomically("x", dir_ / "no" / "f"); }), ENOENT);
}

TEST_F(SecureFileTest, MoveAsideNamesBySecondAndNeverOverwrites) {
    using namespace std::chrono;
    fs::path file = dir_ / "state.json";
    // 1700000000999 ms is 999 ms into its second. The names below end in 1700000000, so the time
    // is cut to whole seconds and not rounded up.
    const system_clock::time_point when{milliseconds(1700000000999)};

    writeFile(file, "first");
    EXPECT_EQ(SecureFile::moveCorruptFileAside(file, when), dir_ / "state.json.corrupt-1700000000");
    writeFile(file, "second");
    // The same second gives the same name, so a counter is added: first -1, then -2. Nothing moved
    // aside earlier is lost.
    EXPECT_EQ(SecureFile::moveCorruptFileAside(file, when), dir_ / "state.json.corrupt-1700000000-1");
    writeFile(file, "third");
    EXPECT_EQ(SecureFile::moveCorruptFileAside(file, when), dir_ / "state.json.corrupt-1700000000-2");

    EXPECT_EQ(contents(dir_ / "state.json.corrupt-1700000000"), "first");
    EXPECT_EQ(contents(dir_ / "state.json.corrupt-1700000000-1"), "second");
    EXPECT_EQ(contents(dir_ / "state.json.corrupt-1700000000-2"), "third");
    // The file is already gone after the third move, so there is nothing to move and no value
    // comes back.
    EXPECT_EQ(SecureFile::moveCorruptFileAside(file, when), std::nullopt);
}

// The history runs these on a simulated disk: each goes through the file system it is given,
// never past it to the real one.
TEST(SecureFileOnAnotherFileSystem, EveryCallGoesThroughTheFileSystemItIsGiven) {
    testing::SimulatedFileSystem disk;
    SecureFile::createPrivateDirectory("/data/app/Logs", disk);
    SecureFile::ensureSubfolder("/data/chosen", disk);
    EXPECT_EQ(disk.permissions("/data/app/Logs"), 0700u);
    EXPECT_TRUE(disk.present("/data/chosen"));

    EXPECT_TRUE(
        SecureFile::appendPrivately("row\n", "/data/app/Logs/scans.csv", std::string_view("head\n"), disk));
    // Opening and writing are separate steps here: the target remembers its file system, so
    // appendTo isn't given the disk again.
    SecureFile::AppendTarget target = SecureFile::openForAppending("/data/app/Logs/scans.csv", disk);
    SecureFile::appendTo(target, "more\n", true);
    EXPECT_EQ(disk.contents("/data/app/Logs/scans.csv"), "head\nrow\nmore\n");

    disk.writeFile("/data/app/.state.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp", "half");
    EXPECT_EQ(SecureFile::removeLeftoverTemporaries("/data/app/state.json", disk), 1u);
    SecureFile::replaceAtomically("{}", "/data/app/state.json", disk);
    // A default time point is the epoch, hence the 0 at the end of the name.
    EXPECT_EQ(SecureFile::moveCorruptFileAside("/data/app/state.json",
                                               std::chrono::system_clock::time_point{}, "corrupt", disk),
              fs::path("/data/app/state.json.corrupt-0"));
    // Both state.json and the leftover temporary are gone; only the log folder, its file and the
    // moved file remain.
    EXPECT_EQ(disk.tree("/data/app"), (std::vector<std::string>{"/data/app/Logs/", "/data/app/Logs/scans.csv",
                                                                "/data/app/state.json.corrupt-0"}));

    // Another user's file, which only root could make on the real disk.
    disk.writeFile("/data/theirs.csv", "theirs\n", 0666);
    disk.setOwner("/data/theirs.csv", 65534);
    EXPECT_EQ(refusalOf([&] { SecureFile::appendPrivately("x\n", "/data/theirs.csv", std::nullopt, disk); }),
              UnsafeFileError::Kind::notOwned);
    EXPECT_EQ(disk.contents("/data/theirs.csv"), "theirs\n");
    // Had a call gone past the simulated disk, the folder would now exist on the real one.
    EXPECT_FALSE(fs::exists("/data/app"));
}

// write() into a pipe that a slow reader drains while signals keep interrupting the writer:
// every interrupted or partial write must carry on where it stopped.
TEST(SecureFileWriteAllTest, SurvivesInterruptsAndShortWrites) {
    struct sigaction action {};
    // The handler does nothing but must exist, since the default action of SIGUSR1 ends the
    // process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: blocked writes return early
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One MiB is more than a pipe normally buffers, so the writer has to block again and again,
    // which gives the signals something to interrupt.
    std::string payload(1 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // i * 131 alone would repeat every 256 bytes; adding i / 7 stretches that to 1792. A lost
        // or doubled 4096-byte chunk therefore shifts the pattern and is noticed.
        payload[i] = static_cast<char>(i * 131 + i / 7);
    }

    std::atomic<bool> done{false};
    // Taken here because pthread_self inside the lambda would name the interrupter, and the
    // signals must hit the thread that writes.
    pthread_t writerThread = ::pthread_self();
    std::jthread interrupter([&] {
        while (!done) {
            ::pthread_kill(writerThread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string received;
    std::jthread reader([&] {
        char chunk[4096];
        ssize_t n;
        // read returns 0 only when the write end is closed; a result of -1 is simply tried again.
        while ((n = ::read(fds[0], chunk, sizeof chunk)) != 0) {
            if (n > 0) {
                received.append(chunk, static_cast<std::size_t>(n));
            }
        }
    });

    SecureFile::writeAll(payload, fds[1]);
    done = true;
    // Joined before the old signal handling is restored, so that no late SIGUSR1 meets the default
    // action.
    interrupter.join();
    ::close(fds[1]);
    // The write end has to be closed before this join, or the reader would never see the end of
    // the data.
    reader.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(received.size(), payload.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both one-MiB strings.
    EXPECT_TRUE(received == payload);
}

} // namespace
} // namespace vantorel
