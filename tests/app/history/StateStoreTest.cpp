#include "app/history/StateStore.h"

#include "../runtime/ManualQueueTimeline.h"
#include "HistoryFixtures.h"
#include "app/history/StateDocument.h"
#include "app/runtime/Descriptor.h"
#include "core/base/TimeZone.h"
#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Delays = std::vector<std::chrono::milliseconds>;

constexpr std::int64_t fixedNow = 1772702813;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

PersistedState stateWith(int scans) {
    PersistedState state;
    for (int i = 0; i < scans; ++i) {
        LogEntry entry = testing::bareEntry(testing::sampleDate + i);
        entry.quantity = i;
        state.record(entry, TimeZone::utc());
    }
    return state;
}

class StateStoreTest : public ::testing::Test {
  protected:
    StateStoreTest()
        : support_(temporary_.path() / "support"), url_(support_ / "state.json"),
          timeline_(std::make_shared<testing::ManualQueueTimeline>()),
          store_(std::make_unique<StateStore>(url_, 500ms, timeline_, [] {
              return std::chrono::system_clock::time_point(std::chrono::seconds(fixedNow));
          })) {}

    // Moves the manual clock and waits until the saves that fell due have run.
    void advance(std::chrono::milliseconds duration) {
        timeline_->advance(duration);
        store_->queue().sync([] {});
    }

    PersistedState onDisk() const { return StateDocument::decode(contents(url_)); }
    fs::path corruptName() const { return support_ / ("state.json.corrupt-" + std::to_string(fixedNow)); }

    testing::TemporaryDirectory temporary_;
    fs::path support_;
    fs::path url_;
    std::shared_ptr<testing::ManualQueueTimeline> timeline_;
    std::unique_ptr<StateStore> store_;
};

TEST_F(StateStoreTest, ABurstOfUpdatesIsOneWriteOfTheNewestCopyAfterTheDebounce) {
    EXPECT_EQ(store_->load(), PersistedState{});
    EXPECT_FALSE(fs::exists(support_)); // loading creates nothing

    store_->update(stateWith(1));
    advance(200ms);
    store_->update(stateWith(2));
    advance(200ms);
    store_->update(stateWith(3));
    EXPECT_EQ(timeline_->waiting(), Delays{100ms}); // not restarted by later updates
    advance(99ms);
    EXPECT_FALSE(fs::exists(url_));
    advance(1ms);
    EXPECT_EQ(onDisk(), stateWith(3));
    EXPECT_EQ(fs::status(support_).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(url_).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // After a save, the next update starts a new debounce of its own.
    advance(300ms);
    store_->update(stateWith(4));
    EXPECT_EQ(timeline_->waiting(), Delays{500ms});
    advance(500ms);
    EXPECT_EQ(onDisk(), stateWith(4));
    EXPECT_EQ(timeline_->pending(), 0u);
}

TEST_F(StateStoreTest, FlushWritesAtOnceAndTheScheduledSaveThenFindsNothing) {
    store_->flush(); // nothing pending: nothing written
    EXPECT_FALSE(fs::exists(url_));

    store_->update(stateWith(2));
    store_->flush();
    EXPECT_EQ(onDisk(), stateWith(2));
    const ino_t written = inodeOf(url_);
    advance(500ms);
    EXPECT_EQ(inodeOf(url_), written);
}

TEST_F(StateStoreTest, ASupportFolderDeletedWhileRunningIsMadeAgain) {
    store_->update(stateWith(1));
    store_->flush();
    fs::remove_all(support_);
    store_->update(stateWith(2));
    advance(500ms);
    EXPECT_EQ(onDisk(), stateWith(2));
    EXPECT_EQ(fs::status(support_).permissions(), fs::perms::owner_all);
}

// The app records a scan: journaled at once, the whole history saved after the delay.
TEST_F(StateStoreTest, EntriesJournaledBeforeAKillAreRecordedOnceAtTheNextLoadAndLeaveTheJournalWhenSaved) {
    PersistedState state = stateWith(2);
    store_->update(state);
    advance(500ms);
    std::vector<LogEntry> recorded;
    for (int i = 0; i < 3; ++i) {
        LogEntry entry = testing::bareEntry(testing::sampleDate + 10 + i);
        entry.id = Uuid::random();
        entry.quantity = 10 + i;
        store_->journal(entry);
        state.record(entry, TimeZone::utc());
        store_->update(state, entry.id);
        recorded.push_back(entry);
    }
    // Killed inside the save delay: the saved document has none of the three.
    store_.reset();
    const fs::path journal = StateStore::journalFile(url_);
    EXPECT_EQ(onDisk().log.size(), 2u);
    // A line cut short by the kill, after them.
    std::ofstream(journal, std::ios::app) << R"({"code":"cut sh)";

    store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
    EXPECT_EQ(store_->load(TimeZone::utc()), state);
    advance(500ms);
    EXPECT_EQ(onDisk(), state) << "saved after the delay";
    EXPECT_EQ(contents(journal), "");

    // Stopped after a save but before the journal shrank: nothing is counted twice.
    for (const LogEntry& entry : recorded) {
        std::ofstream(journal, std::ios::app) << StateDocument::encodeEntry(entry) << "\n";
    }
    store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
    EXPECT_EQ(store_->load(TimeZone::utc()), state);
}

// Replay goes by what the saved document names, never by the entries' dates: a Clear Log and
// a clock set back both leave the log without the dates or ids replay could go by.
TEST_F(StateStoreTest, ReplayCountsEachJournaledEntryOnceWhateverTheLogAndTheClockSay) {
    const fs::path journal = StateStore::journalFile(url_);
    const auto journaledEntry = [](double date) {
        LogEntry entry = testing::bareEntry(date);
        entry.id = Uuid::random();
        return entry;
    };

    // Cleared, saved, and killed before the journal was trimmed (or the trim failed).
    PersistedState state = stateWith(1);
    store_->update(state);
    advance(500ms);
    std::string untrimmed;
    for (int i = 0; i < 3; ++i) {
        const LogEntry entry = journaledEntry(testing::sampleDate + 10 + i);
        store_->journal(entry);
        state.record(entry, TimeZone::utc());
        store_->update(state, entry.id);
        untrimmed += StateDocument::encodeEntry(entry) + "\n";
    }
    state.log.clear();
    store_->update(state);
    advance(500ms);
    ASSERT_EQ(contents(journal), "");
    writeFile(journal, untrimmed);
    store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
    std::vector<JournaledEntry> older;
    PersistedState loaded = store_->load(TimeZone::utc(), &older);
    // An older app's lines may owe rows until the CSV log has looked; here it has.
    for (const JournaledEntry& line : older) {
        store_->rowJournal().rowsWritten(std::span(&line.entry.id, 1));
    }
    EXPECT_TRUE(loaded.log.empty()) << "cleared entries stay cleared";
    EXPECT_EQ(loaded.totals, state.totals) << "today's totals are not counted twice";
    advance(500ms);
    EXPECT_EQ(contents(journal), "");

    // A full log, then the clock set back: the unsaved entry is older than every kept one.
    state = stateWith(static_cast<int>(PersistedState::maxLogEntries));
    store_->update(state);
    advance(500ms);
    const LogEntry earlier = journaledEntry(testing::sampleDate - 3600);
    store_->journal(earlier);
    store_.reset(); // killed inside the save delay
    store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
    std::vector<JournaledEntry> journaled;
    loaded = store_->load(TimeZone::utc(), &journaled);
    ASSERT_EQ(loaded.log.size(), PersistedState::maxLogEntries);
    EXPECT_EQ(loaded.log.front(), earlier);
    EXPECT_EQ(loaded.totals->typed, state.totals->typed + 1);
    EXPECT_EQ(journaled, (std::vector{JournaledEntry{earlier, true, std::nullopt}}));
}

// The list is an aid to replay, not part of the history: damaged, it costs nothing but itself.
TEST_F(StateStoreTest, ADamagedJournaledListIsSetAsideAndTheLogKept) {
    const PersistedState saved = stateWith(2);
    LogEntry unsaved = testing::bareEntry(testing::sampleDate + 60);
    unsaved.id = Uuid::random();
    PersistedState expected = saved;
    expected.record(unsaved, TimeZone::utc());
    struct Case {
        const char* name;
        std::string list;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"a number", "5", "Expected to decode an array (at journaled)"},
        {"a string", R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")",
         "Expected to decode an array (at journaled)"},
        {"a list with a non-UUID", R"(["E621E1F8-C36C-495A-93FC-0C247A3E6E5F","nope"])",
         "Attempted to decode UUID from invalid UUID string. (at journaled[1])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support_);
        fs::create_directories(support_);
        writeFile(url_, R"({"journaled":)" + c.list + "," + StateDocument::encode(saved).substr(1));
        // One entry the saved log holds, one it does not: replayed by the rule for files
        // written before the list.
        writeFile(StateStore::journalFile(url_), StateDocument::encodeEntry(saved.log.front()) + "\n" +
                                                     StateDocument::encodeEntry(unsaved) + "\n");
        testing::LogCapture log;
        store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
        EXPECT_EQ(store_->load(TimeZone::utc()), expected);
        EXPECT_EQ(
            log.messages("persistence"),
            (std::vector<std::string>{
                "state.json's list of journaled entries is damaged, replaying the journal without it: " +
                    c.problem,
                "recovered 1 scan log entry from the journal"}));
        EXPECT_FALSE(fs::exists(corruptName()));
        advance(500ms);
        EXPECT_EQ(onDisk(), expected);
    }
}

// A document of an older version names no journaled entries: the rule it was written under
// still holds for it.
TEST_F(StateStoreTest, ADocumentOfAnOlderVersionIsReplayedOverAsBefore) {
    const PersistedState state = stateWith(static_cast<int>(PersistedState::maxLogEntries));
    fs::create_directories(support_);
    writeFile(url_, StateDocument::encode(state));
    const LogEntry kept = state.log.front();
    LogEntry letGo = testing::bareEntry(testing::sampleDate - 1);
    letGo.id = Uuid::random();
    writeFile(StateStore::journalFile(url_),
              StateDocument::encodeEntry(kept) + "\n" + StateDocument::encodeEntry(letGo) + "\n");
    EXPECT_EQ(store_->load(TimeZone::utc()), state);
}

TEST_F(StateStoreTest, LoadReadsAGoodDocumentAndKeepsItsNewest500) {
    fs::create_directories(support_);
    const PersistedState big = [] {
        PersistedState state = stateWith(1);
        state.log.assign(700, state.log.front());
        state.log.front().quantity = 42;
        state.version = 0;
        return state;
    }();
    writeFile(url_, StateDocument::encode(big));
    const PersistedState loaded = store_->load();
    ASSERT_EQ(loaded.log.size(), 500u);
    EXPECT_EQ(loaded.log.front().quantity, 42);
    EXPECT_EQ(loaded.version, 0);
    EXPECT_EQ(loaded.totals, big.totals);
    EXPECT_EQ(onDisk().log.size(), 700u); // until the next save
}

TEST_F(StateStoreTest, LoadMovesAsideWhatItCannotUseAndStartsEmpty) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"empty file", [](const fs::path& url) { writeFile(url, ""); },
         "state.json unreadable, moving it aside: The given data was not valid JSON. (code 4864)"},
        {"newer version", [](const fs::path& url) { writeFile(url, R"({"version":2,"log":[]})"); },
         "state.json unreadable, moving it aside: The file couldn't be opened because it isn't in the "
         "correct "
         "format. (code 259)"},
        {"missing key", [](const fs::path& url) { writeFile(url, R"({"version":1})"); },
         "state.json unreadable, moving it aside: No value associated with key log (at log) (code 4865)"},
        // Not "missing": the first save would fail on it forever, or replace what it holds.
        {"a folder", [](const fs::path& url) { fs::create_directories(url / "inside"); },
         "state.json unreadable, moving it aside: Is a directory (code 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support_);
        fs::create_directories(support_);
        c.make(url_);
        testing::LogCapture log;
        EXPECT_EQ(store_->load(), PersistedState{});
        EXPECT_EQ(log.messages("persistence"), std::vector<std::string>{c.logged});
        EXPECT_FALSE(fs::exists(url_));
        EXPECT_TRUE(fs::exists(corruptName()));
    }

    // Missing altogether, or below something that is not a folder: silently empty.
    fs::remove_all(support_);
    testing::LogCapture log;
    EXPECT_EQ(store_->load(), PersistedState{});
    writeFile(support_, "a file where the folder should be");
    EXPECT_EQ(store_->load(), PersistedState{});
    EXPECT_TRUE(log.messages("persistence").empty());
}

// A state.json that cannot be read at a start may hold the whole history: it stays as it is,
// nothing is saved over it, and what this run recorded joins it at the start that can read it.
TEST(StateStoreOnASimulatedDisk, AStateFileThatCannotBeReadIsKeptAndReadOnceItCanBe) {
    using Call = testing::SimulatedFileSystem::Call;
    using Fault = testing::SimulatedFileSystem::Fault;
    struct Case {
        const char* name;
        Fault fault;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"a read that fails", Fault{Call::read, "state.json", EIO, 0, true}, "Input/output error (code 5)"},
        {"an open refused", Fault{Call::open, "state.json", EACCES, 0, true}, "Permission denied (code 13)"},
    };
    const std::string url = "/data/app/state.json";
    const auto now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(fixedNow)); };
    const auto idsOf = [](const PersistedState& state) {
        std::vector<Uuid> ids;
        for (const LogEntry& entry : state.log) {
            ids.push_back(entry.id);
        }
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        const PersistedState before = stateWith(2);
        disk->makeDirectories("/data/app");
        disk->writeFile(url, StateStore::encode(before));
        disk->inject(c.fault);
        LogEntry later = testing::bareEntry(testing::sampleDate + 10);
        later.id = Uuid::random();
        PersistedState expected = before;
        expected.record(later, TimeZone::utc());
        {
            testing::LogCapture log;
            StateStore store(url, 500ms, std::make_shared<testing::ManualQueueTimeline>(), now, {}, disk);
            PersistedState state = store.load(TimeZone::utc());
            EXPECT_EQ(state, PersistedState{});
            EXPECT_TRUE(log.contains(
                "persistence", "could not read state.json, keeping it as it is and this run's scan log in "
                               "the journal until it can be read: " +
                                   c.logged));
            store.journal(later, std::nullopt);
            state.record(later, TimeZone::utc());
            store.update(state, later.id);
            store.flush();
            EXPECT_EQ(disk->contents(url), StateStore::encode(before));
        }
        disk->clearFaults();
        StateStore store(url, 500ms, std::make_shared<testing::ManualQueueTimeline>(), now, {}, disk);
        EXPECT_EQ(idsOf(store.load(TimeZone::utc())), idsOf(expected));
        store.flush();
        EXPECT_EQ(idsOf(StateDocument::decode(disk->contents(url).value_or(""))), idsOf(expected));
    }
}

// A journal that cannot be read at a start is set aside and read again later; what it held was
// journaled before a Clear Log of the run that set it aside, and stays cleared once read. So for
// a copy that cannot be read, left by a power cut as it was folded back, whose lines the journal
// holds too: the journal is not taken without it, or the cleared entries come back from it.
TEST(StateStoreOnASimulatedDisk, AJournalSetAsideBeforeAClearLogBringsNoClearedEntryBack) {
    using Call = testing::SimulatedFileSystem::Call;
    using Fault = testing::SimulatedFileSystem::Fault;
    struct Case {
        const char* name;
        const char* unreadable;
        bool copyLeftByACut;
    };
    for (const Case& c : {Case{"the journal", "state.journal", false},
                          Case{"a copy folded back before a cut", "state.journal.unread-5", true}}) {
        SCOPED_TRACE(c.name);
        const std::string url = "/data/app/state.json";
        const auto now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(fixedNow)); };
        const auto entryAt = [](double offset) {
            LogEntry entry = testing::bareEntry(testing::sampleDate + offset);
            entry.id = Uuid::random();
            entry.scanId = Uuid::random();
            return entry;
        };
        const LogEntry saved = entryAt(1), unsaved = entryAt(2), afterTheClear = entryAt(3);
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        disk->makeDirectories("/data/app");
        const auto storeOn = [&] {
            return std::make_unique<StateStore>(url, 500ms, std::make_shared<testing::ManualQueueTimeline>(),
                                                now, ScanJournal::Options{}, disk);
        };
        {
            auto store = storeOn();
            PersistedState state = store->load(TimeZone::utc());
            store->journal(saved);
            state.record(saved, TimeZone::utc());
            store->update(state, saved.id);
            store->flush();
            store->journal(unsaved); // then a kill, before its save
        }
        if (c.copyLeftByACut) {
            disk->writeFile("/data/app/state.journal.unread-5", disk->contents("/data/app/state.journal").value());
        }
        disk->inject(Fault{Call::read, c.unreadable, EIO, 0, true});
        {
            auto store = storeOn();
            PersistedState state = store->load(TimeZone::utc());
            disk->clearFaults();
            ASSERT_EQ(state.log.size(), 1u);
            state.log.clear(); // Clear Log
            store->update(state);
            store->flush();
            store->journal(afterTheClear);
            state.record(afterTheClear, TimeZone::utc());
            store->update(state, afterTheClear.id);
            store->flush();
        }
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            auto store = storeOn();
            std::vector<JournaledEntry> journaled;
            const PersistedState state = store->load(TimeZone::utc(), &journaled);
            ASSERT_EQ(state.log.size(), 1u);
            EXPECT_EQ(state.log[0].id, afterTheClear.id);
            store->flush();
        }
        for (const std::string& path : disk->tree("/data/app")) {
            EXPECT_EQ(path.find(".unread-"), std::string::npos) << path;
        }
    }
}

TEST_F(StateStoreTest, AFailedSaveKeepsItsCopyAndRetriesWithGrowingDelaysLoggingOnce) {
    testing::LogCapture log;
    // A folder where the file should be: every replacement fails until it goes.
    fs::create_directories(url_ / "blocker");
    store_->update(stateWith(1));
    advance(500ms);
    EXPECT_EQ(timeline_->waiting(), Delays{500ms});
    advance(500ms);
    EXPECT_EQ(timeline_->waiting(), Delays{1000ms});
    store_->update(stateWith(2)); // newer copy replaces the failed one; no extra save
    EXPECT_EQ(timeline_->waiting(), Delays{1000ms});
    advance(1000ms);
    EXPECT_EQ(timeline_->waiting(), Delays{2000ms});
    EXPECT_EQ(log.messages("persistence").size(), 1u);
    EXPECT_TRUE(log.contains("persistence", "could not save state.json: Is a directory (code 21)"));

    fs::remove_all(url_);
    advance(2000ms);
    EXPECT_EQ(onDisk(), stateWith(2));
    EXPECT_EQ(timeline_->pending(), 0u);
    EXPECT_TRUE(log.contains("persistence", "state.json saved again after 3 failed attempts"));
}

TEST_F(StateStoreTest, FlushAtQuitTriesAFailedCopyOnceMore) {
    fs::create_directories(url_ / "blocker");
    store_->update(stateWith(3));
    advance(500ms);
    fs::remove_all(url_);
    store_->flush();
    EXPECT_EQ(onDisk(), stateWith(3));
}

TEST_F(StateStoreTest, ADamagedFileThatCannotBeMovedIsNeverSavedOver) {
    fs::create_directories(support_);
    writeFile(url_, "damaged, but maybe precious");
    // Every name the move could use is taken.
    writeFile(corruptName(), "");
    for (int i = 1; i < 1000; ++i) {
        writeFile(corruptName().string() + "-" + std::to_string(i), "");
    }
    testing::LogCapture log;
    EXPECT_EQ(store_->load(), PersistedState{});
    EXPECT_TRUE(log.contains("persistence",
                             "could not move state.json aside, not saving over it: File exists (code 17)"));

    store_->update(stateWith(1));
    advance(500ms);
    advance(500ms);
    EXPECT_EQ(contents(url_), "damaged, but maybe precious");
    EXPECT_TRUE(log.contains("persistence",
                             "could not save state.json: the unreadable state.json could not be moved "
                             "aside: File exists (code 17)"));

    fs::remove(corruptName().string() + "-999");
    advance(1000ms);
    EXPECT_EQ(contents(corruptName().string() + "-999"), "damaged, but maybe precious");
    EXPECT_EQ(onDisk(), stateWith(1));
}

// Anything but a file at the journal's name (a FIFO, a folder, a link) is set aside like a
// damaged file, and journaling goes on: no scan waits on a FIFO nobody reads.
TEST_F(StateStoreTest, AnythingButAFileAtTheJournalsNameIsSetAsideAndJournalingGoesOn) {
    const fs::path journal = StateStore::journalFile(url_);
    const fs::path bait = temporary_.path() / "bait";
    struct Case {
        const char* name;
        std::function<void()> put;
        // Put there while the app runs, after the journal was last opened by its name.
        bool whileRunning;
    };
    const std::vector<Case> cases{
        {"a FIFO at the start", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, false},
        {"a FIFO while the app runs", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, true},
        {"a folder", [&] { fs::create_directories(journal / "inside"); }, false},
        {"a symbolic link while the app runs", [&] { fs::create_symlink(bait, journal); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support_);
        fs::create_directories(support_);
        writeFile(bait, "keep");
        testing::LogCapture log;
        store_ = std::make_unique<StateStore>(url_, 500ms, timeline_);
        if (!c.whileRunning) {
            c.put();
        }
        store_->load();
        LogEntry first = testing::bareEntry(), second = testing::bareEntry(), third = testing::bareEntry();
        second.id = Uuid::random();
        third.id = Uuid::random();
        if (c.whileRunning) {
            store_->journal(first);
            store_->journal(second);
            PersistedState state;
            state.record(first, TimeZone::utc());
            store_->update(state, first.id);
            store_->flush(); // the journal is written afresh, and opened by its name again later
            fs::remove(journal);
            c.put();
        }
        std::promise<void> journaled;
        std::future<void> done = journaled.get_future();
        std::thread([&] {
            store_->journal(third);
            journaled.set_value();
        }).detach();
        if (done.wait_for(5s) != std::future_status::ready) {
            // Lets the writer go, so that the failure is reported rather than hung on.
            Descriptor reader(::open(journal.c_str(), O_RDONLY | O_NONBLOCK));
            done.wait();
            FAIL() << "journaling waited on what stands at the journal's name";
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(journal)));
        EXPECT_EQ(contents(journal), StateDocument::encodeJournalLine(third, std::nullopt) + "\n");
        EXPECT_EQ(contents(bait), "keep");
        std::size_t aside = 0;
        for (const auto& item : fs::directory_iterator(support_)) {
            aside += item.path().filename().string().starts_with("state.journal.corrupt-") ? 1 : 0;
        }
        EXPECT_EQ(aside, 1u);
        EXPECT_EQ(log.messages("persistence").size(), 1u);
    }
}

} // namespace
} // namespace vantorel
