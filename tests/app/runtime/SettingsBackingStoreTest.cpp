/*
 * Checks settings stores that keep typed values under string keys, one held in memory and one in a
 * JSON file. The parameterized tests run the same writes and reads over both through a StoreKind
 * factory, with storeOneOfEach and expectOneOfEach as a matching pair. The other tests take the
 * file store alone: values read by a second instance, hand-written JSON, files it cannot read,
 * saves it cannot write, file modes and the default path. Tests that write to disk do so inside a
 * TemporaryFolder, and commit tells them whether the save succeeded.
 */
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/runtime/QSettingsBackingStore.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder and removes it with its contents on destruction. Declare it before any store
// that writes into it, so that the store is destroyed first.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern then holds the real name. If it fails, path_ stays empty.
        std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        // With this argument remove_all reports file system errors through it instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The same digit as text and as an integer: a store that guessed the kind from the content would
// mix them up.
const SettingsValue textSeven = std::string("7");
const SettingsValue integerSeven = std::int64_t{7};
// These bytes are not valid UTF-8 and start with a zero, so they cannot pass through a store as
// plain text unharmed.
const SettingsValue bytes = SettingsBytes{0x00, 0xff, '7', 0x80};
const SettingsValue list = std::vector<std::string>{"a", "", "ü"};

// Every kind the settings store writes, under keys whose names say what they hold.
void storeOneOfEach(SettingsBackingStore& store) {
    store.set(true, "flag");
    store.set(false, "off");
    store.set(integerSeven, "integer");
    // Outside the 32-bit range, so narrowing the integer anywhere on the way would change it.
    store.set(std::int64_t{-9000000000}, "large");
    store.set(textSeven, "text");
    store.set(list, "list");
    // Has no element to show its kind, yet it must come back as an empty list and not as absent.
    store.set(std::vector<std::string>{}, "emptyList");
    store.set(bytes, "bytes");
    store.set(1.5, "fraction");
    // Has no fractional part, so the stored form itself must keep it apart from the integer 2.
    store.set(2.0, "wholeFraction");
}

// Counterpart of storeOneOfEach: each key written there is read here, so a new kind needs a line
// in both. The comparisons through object cover the kind as well as the value.
void expectOneOfEach(const SettingsBackingStore& store) {
    EXPECT_EQ(store.object("flag"), SettingsValue(true));
    EXPECT_EQ(store.object("off"), SettingsValue(false));
    EXPECT_EQ(store.object("integer"), integerSeven);
    EXPECT_EQ(store.object("large"), SettingsValue(std::int64_t{-9000000000}));
    EXPECT_EQ(store.object("text"), textSeven);
    EXPECT_EQ(store.object("list"), list);
    EXPECT_EQ(store.object("emptyList"), SettingsValue(std::vector<std::string>{}));
    EXPECT_EQ(store.object("bytes"), bytes);
    EXPECT_EQ(store.object("fraction"), SettingsValue(1.5));
    EXPECT_EQ(store.object("wholeFraction"), SettingsValue(2.0));

    EXPECT_EQ(store.string("text"), "7");
    EXPECT_EQ(store.stringArray("list"), std::get<std::vector<std::string>>(list));
    EXPECT_EQ(store.data("bytes"), std::get<SettingsBytes>(bytes));

    // Typed reads never convert between kinds.
    EXPECT_EQ(store.string("integer"), std::nullopt);
    EXPECT_EQ(store.string("bytes"), std::nullopt);
    EXPECT_EQ(store.string("list"), std::nullopt);
    EXPECT_EQ(store.data("text"), std::nullopt);
    EXPECT_EQ(store.stringArray("text"), std::nullopt);
    EXPECT_EQ(store.object("missing"), std::nullopt);
}

// One test parameter. The folder is handed to the factory so that a persistent store can put its
// file there; the in-memory one ignores it.
struct StoreKind {
    const char* name;
    // Makes a store over `folder`; a second call sees what the first one stored, when the
    // store is persistent.
    std::function<std::shared_ptr<SettingsBackingStore>(const fs::path& folder)> make;

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }
};

class SettingsBackingStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    // GoogleTest builds a new fixture for each test and parameter, so no run sees another's files,
    // and the folder outlives the store made in the test body.
    TemporaryFolder folder_;
};

TEST_P(SettingsBackingStoreTest, KeepsEveryKindAndTellsThemApart) {
    auto store = GetParam().make(folder_.path());
    storeOneOfEach(*store);
    expectOneOfEach(*store);
}

TEST_P(SettingsBackingStoreTest, AbsentValueRemovesTheKey) {
    auto store = GetParam().make(folder_.path());
    store->set(std::string("x"), "groupSeparatorReplacement");
    store->set(std::nullopt, "groupSeparatorReplacement");
    EXPECT_EQ(store->object("groupSeparatorReplacement"), std::nullopt);
    store->set(std::int64_t{3}, "n");
    store->set(std::string("three"), "n"); // replacing changes the kind too
    EXPECT_EQ(store->object("n"), SettingsValue(std::string("three")));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsBackingStoreTest,
    ::testing::Values(
        StoreKind{"InMemory",
                  [](const fs::path&) { return std::make_shared<InMemorySettingsBackingStore>(); }},
        StoreKind{"QSettings",
                  [](const fs::path& folder) {
                      // The app folder does not exist yet when the store is made.
                      return std::make_shared<QSettingsBackingStore>(folder / "app" / "settings.json");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QSettingsBackingStoreTest, ValuesKeepTheirKindsAcrossInstances) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "dev.uzuvazi.vidurido.mac" / "settings.json";
    {
        // No commit is called here, so the values must have reached the file by the time the
        // destructor is done.
        QSettingsBackingStore store(file);
        storeOneOfEach(store);
        store.set(std::string("gone"), "removed");
        store.set(std::nullopt, "removed");
    }
    ASSERT_TRUE(fs::exists(file));
    struct stat info {};
    ::stat(file.parent_path().c_str(), &info);
    // The mask drops the file type bits that st_mode also carries. What remains must be access for
    // the owner alone, on a folder the store had to create.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    QSettingsBackingStore reopened(file);
    expectOneOfEach(reopened);
    EXPECT_EQ(reopened.object("removed"), std::nullopt);
}

TEST(QSettingsBackingStoreTest, ReadsHandWrittenJson) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    // The spelling of a number decides its kind: 7.0 reads as a double, 7 as an integer and "7" as
    // text. One element that is not a string keeps a list from reading as a string array.
    std::ofstream(file) << R"({"maxScansPerSecond": "7", "maxCodeLength": 7.0, "whole": 7,
        "mixed": ["a", 1], "huge": 18446744073709551615, "blob": {"bytes": "AAE="}, "paused": true})";
    QSettingsBackingStore store(file);
    EXPECT_EQ(store.object("maxScansPerSecond"), SettingsValue(std::string("7")));
    EXPECT_EQ(store.object("maxCodeLength"), SettingsValue(7.0));
    EXPECT_EQ(store.object("whole"), SettingsValue(std::int64_t{7}));
    EXPECT_EQ(store.stringArray("mixed"), std::nullopt);
    // This is 2^64 - 1, too large for a signed 64-bit integer, so it is expected as the nearest
    // double, which is 2^64.
    EXPECT_EQ(store.object("huge"), SettingsValue(18446744073709551615.0));
    EXPECT_EQ(store.data("blob"), (SettingsBytes{0x00, 0x01}));
    EXPECT_EQ(store.object("paused"), SettingsValue(true));
}

// lstat looks at the path itself, so a link is not followed. info starts zeroed, so a missing path
// gives 0. The mask keeps the setuid, setgid and sticky bits too, so a match with 0600 also means
// that these are clear.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Returns the bytes unchanged, or an empty string if the file cannot be opened.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Read as empty, such a file used to be saved over with defaults: every setting gone.
TEST(QSettingsBackingStoreTest, AnUnreadableFileIsMovedAsideAndNeverWrittenOver) {
    // damage puts the unusable file in place before the store opens it. rootReadsIt marks the case
    // that rests on permission bits, which do not stop root, so it is skipped for that user.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        // What the file kept aside holds (a kept folder: its file "inside"); none: unchecked.
        std::optional<std::string> kept;
        bool rootReadsIt = false;
    };
    // Cut off inside a nested string: the leading paused entry is intact, but the document does
    // not parse as a whole. The store must not salvage that entry, so paused is expected to be
    // absent below.
    const std::string truncated = R"({"paused": true, "outputTemplate": {"bytes": "AAE)";
    // The length is needed because the text begins with a zero byte, where the constructor without
    // a length would stop. It counts 4 escaped bytes plus the 10 characters from the space to the
    // question mark.
    const std::string garbage("\x00\xff\x13\x88 settings?", 14);
    const std::vector<Case> cases{
        {"truncated", [&](const fs::path& file) { std::ofstream(file, std::ios::binary) << truncated; },
         truncated},
        {"garbage", [&](const fs::path& file) { std::ofstream(file, std::ios::binary) << garbage; }, garbage},
        {"not an object", [](const fs::path& file) { std::ofstream(file) << "[true]"; }, "[true]"},
        {"a folder",
         [](const fs::path& file) {
             fs::create_directories(file);
             std::ofstream(file / "inside") << "kept";
         },
         "kept"},
        {"unreadable",
         [&](const fs::path& file) {
             std::ofstream(file) << R"({"paused": true})";
             ::chmod(file.c_str(), 0);
         },
         std::nullopt, true},
        // QSettings wrote through these at the target, readable by everyone.
        {"a dangling link",
         [](const fs::path& file) { fs::create_symlink(file.parent_path() / "target.json", file); },
         std::nullopt},
        {"a link to a settings file elsewhere",
         [](const fs::path& file) {
             // The target holds valid settings, yet the link itself counts as unreadable. Only the
             // link is moved, so reading the kept path still leads to this text.
             std::ofstream(file.parent_path() / "target.json") << R"({"paused": true})";
             fs::create_symlink(file.parent_path() / "target.json", file);
         },
         R"({"paused": true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootReadsIt && ::geteuid() == 0) {
            continue;
        }
        TemporaryFolder folder;
        const fs::path file = folder.path() / "settings.json";
        c.damage(file);
        // Taken before the store opens, because the link is moved away and a regular file later
        // stands at this path.
        const bool link = fs::is_symlink(file);
        {
            QSettingsBackingStore store(file);
            EXPECT_EQ(store.object("paused"), std::nullopt);
            const std::optional<UnreadableSettings> unreadable = store.unreadable();
            ASSERT_TRUE(unreadable);
            EXPECT_EQ(unreadable->file, file.string());
            EXPECT_FALSE(unreadable->reason.empty());
            EXPECT_EQ(unreadable->found,
                      link ? UnreadableSettings::Found::symbolicLink : UnreadableSettings::Found::unreadable);
            ASSERT_TRUE(unreadable->keptAs);
            // Named for what it is: a link was not damaged.
            EXPECT_TRUE(fs::path(*unreadable->keptAs)
                            .filename()
                            .string()
                            .starts_with(link ? "settings.json.link-" : "settings.json.corrupt-"))
                << *unreadable->keptAs;
            // false differs from the true in the damaged files, so the reopened store below cannot
            // pass by picking up an old value.
            store.set(false, "paused");
            EXPECT_TRUE(store.commit());
            EXPECT_EQ(modeOf(file), 0600u) << "created private";
            EXPECT_FALSE(fs::is_symlink(file));
            if (c.kept) {
                const fs::path kept(*unreadable->keptAs);
                EXPECT_EQ(contents(fs::is_directory(kept) ? kept / "inside" : kept), *c.kept);
            }
        }
        // Without a link there is no target.json and the check passes. A save that followed the
        // dangling link would create it, and one that followed the other link would change its
        // text; both fail here.
        const fs::path target = folder.path() / "target.json";
        EXPECT_TRUE(!fs::exists(target) || contents(target) == R"({"paused": true})")
            << "written at a link's target";
        QSettingsBackingStore reopened(file);
        EXPECT_EQ(reopened.unreadable(), std::nullopt) << "the new file reads back";
        EXPECT_EQ(reopened.object("paused"), SettingsValue(false));
    }
}

TEST(QSettingsBackingStoreTest, AnUnreadableFileThatCannotBeMovedStaysAsItIsAndNothingIsSaved) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    std::ofstream(file) << "{cut sh";
    // Every name it could be moved to is taken, for the seconds this test may take. Taking them
    // takes seconds itself on a loaded machine, so the names go on until they are ahead of the clock.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Starts one second back and reads the clock again after each second's names, keeping last at
    // least 3 s ahead. The limit of 60 seconds' worth of names ends the loop if creating files
    // cannot outrun the clock.
    const auto first = now() - 1;
    for (auto second = first, last = now() + 3; second <= last && second < first + 60;
         ++second, last = std::max(last, now() + 3)) {
        const std::string base = "settings.json.corrupt-" + std::to_string(second);
        // Attempt 0 takes the plain name and the others add a suffix. For second 100 that is
        // settings.json.corrupt-100, then settings.json.corrupt-100-1 up to -999.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::ofstream(folder.path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt)));
        }
    }
    {
        QSettingsBackingStore store(file);
        ASSERT_TRUE(store.unreadable());
        // The problem is still reported; the missing keptAs says that the file was not moved.
        EXPECT_EQ(store.unreadable()->keptAs, std::nullopt);
        store.set(true, "paused");
        EXPECT_EQ(store.object("paused"), SettingsValue(true)) << "kept for this run";
        // The unreadable file still holds the path, so a save would destroy it and commit has to
        // refuse.
        EXPECT_FALSE(store.commit());
    }
    // Read after the store is destroyed, so a late save from its destructor would show up as well.
    EXPECT_EQ(contents(file), "{cut sh");
}

// The log line names the file and what is in the way, so a person can clear it.
TEST(QSettingsBackingStoreTest, ASaveThatCannotBeWrittenSaysSoAndWhy) {
    // The obstacle appears after the store is built, so opening finds nothing wrong and it is the
    // save that fails. rootWritesAnyway marks the case that root's rights would defeat.
    struct Case {
        const char* name;
        const char* file; // below the folder
        // Done after the store has read the file; returns what the log line must name.
        std::function<std::string(const fs::path& folder)> block;
        bool rootWritesAnyway = false;
    };
    const std::vector<Case> cases{
        {"a file where its folder should be", "config/settings.json",
         [](const fs::path& folder) {
             // Clears whatever may already be there, then gives the folder's name to a regular
             // file, so no settings.json can exist below it.
             fs::remove_all(folder / "config");
             std::ofstream(folder / "config") << "a file where the settings folder should be";
             return (folder / "config").string() + " is not a folder";
         }},
        {"a folder where the file should be", "settings.json",
         [](const fs::path& folder) {
             fs::remove(folder / "settings.json");
             fs::create_directory(folder / "settings.json");
             // The end of the text is the system's own message for the error, so it has to match
             // the C library's wording.
             return std::string("the file cannot be opened for writing: Is a directory");
         }},
        {"a folder without write permission", "settings.json",
         [](const fs::path& folder) {
             fs::remove(folder / "settings.json");
             // Read and execute still allow entering the folder and looking up names, but without
             // write no entry can be added.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return "no file can be made in " + folder.string() + ": Permission denied";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootWritesAnyway && ::geteuid() == 0) {
            continue;
        }
        TemporaryFolder folder;
        const fs::path file = folder.path() / c.file;
        testing::LogCapture log;
        QSettingsBackingStore store(file);
        EXPECT_EQ(store.unreadable(), std::nullopt) << "nothing was there to read";
        const std::string cause = c.block(folder.path());
        store.set(true, "paused");
        // The value stays readable from this store even though it cannot be saved.
        EXPECT_EQ(store.object("paused"), SettingsValue(true));
        EXPECT_FALSE(store.commit());
        // Removing entries from a folder needs write permission on it, so access returns before
        // the folder is cleaned up. Doing this before commit would let the save succeed.
        fs::permissions(folder.path(), fs::perms::owner_all);
        EXPECT_TRUE(log.contains("settings", "could not save the settings to " + file.string() + ": " + cause))
            << ::testing::PrintToString(log.messages("settings"));
    }
}

TEST(QSettingsBackingStoreTest, ANewFileIsPrivate) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "settings.json";
    QSettingsBackingStore store(file);
    // A missing file is an ordinary first start and must not be reported as unreadable.
    EXPECT_EQ(store.unreadable(), std::nullopt);
    store.set(true, "paused");
    EXPECT_TRUE(store.commit());
    EXPECT_EQ(modeOf(file), 0600u);
    // An empty file could have the right mode too, so the text is searched for the key.
    EXPECT_NE(contents(file).find("paused"), std::string::npos);
}

TEST(QSettingsBackingStoreTest, DefaultFileIsInTheXdgConfigFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copies the value before setenv runs, since that may invalidate the pointer from getenv. An
    // unset variable is kept as nullopt, apart from an empty one, so that it can be unset again
    // afterwards.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // EXPECT and not ASSERT, so that a mismatch still goes on to restore the variable for later
    // tests.
    EXPECT_EQ(QSettingsBackingStore::defaultFile(), "/cfg/dev.uzuvazi.vidurido.mac/settings.json");
    saved ? ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace vantorel
