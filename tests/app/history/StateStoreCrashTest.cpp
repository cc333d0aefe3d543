#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"

#include "HistoryFixtures.h"
#include "core/base/TimeZone.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The child: keeps recording scans, numbered by quantity, and after each flush reports the
// number of the newest entry that is now on disk. Never returns.
[[noreturn]] void recordUntilKilled(const fs::path& url, int report) {
    StateStore store(url, 1ms);
    PersistedState state = store.load();
    std::int64_t next = state.log.empty() ? 0 : state.log.front().quantity + 1;
    const auto start = std::chrono::system_clock::now();
    for (int i = 0; i < 1'000'000; ++i, ++next) {
        LogEntry entry = testing::bareEntry(
            std::chrono::duration<double>((start + std::chrono::milliseconds(i)).time_since_epoch()).count());
        entry.id = Uuid::random();
        entry.quantity = next;
        state.record(entry, TimeZone::utc());
        store.update(state);
        if (i % 3 == 2) {
            store.flush();
            if (::write(report, &next, sizeof next) != sizeof next) {
                ::_exit(2);
            }
        }
    }
    ::_exit(0);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs `child` in a forked process that reports numbers through a pipe, waits for its first
// report so that it is writing, kills it `pause` later and gives the last number it reported.
void killAfterFirstReport(void (*child)(const fs::path&, int), const fs::path& url,
                          std::chrono::milliseconds pause, const std::string& never, std::int64_t& last) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeEnds[0]);
        child(url, pipeEnds[1]);
        ::_exit(3); // the children never return; a test's process must not go on twice
    }
    ::close(pipeEnds[1]);
    std::int64_t reported = 0;
    const ssize_t first = ::read(pipeEnds[0], &reported, sizeof reported);
    std::this_thread::sleep_for(pause);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(first, static_cast<ssize_t>(sizeof reported)) << never;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    last = reported;
    while (::read(pipeEnds[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
        last = reported;
    }
    ::close(pipeEnds[0]);
}

TEST(StateStoreCrash, AKilledWriterAlwaysLeavesAWholeDocumentWithEverythingFlushed) {
    testing::TemporaryDirectory temporary;
    const fs::path url = temporary.path() / "support" / "state.json";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 40);

    std::int64_t flushedBefore = -1;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::int64_t flushed = -1;
        ASSERT_NO_FATAL_FAILURE(killAfterFirstReport(recordUntilKilled, url,
                                                     std::chrono::milliseconds(pause(random)),
                                                     "the child never flushed", flushed));

        PersistedState state;
        ASSERT_NO_THROW(state = StateDocument::decode(contents(url))) << "a torn document";
        ASSERT_FALSE(state.log.empty());
        const std::int64_t newest = state.log.front().quantity;
        EXPECT_GE(newest, flushed) << "a flushed entry is missing";
        // Newest first, none lost in between, none twice.
        for (std::size_t i = 0; i < state.log.size(); ++i) {
            ASSERT_EQ(state.log[i].quantity, newest - static_cast<std::int64_t>(i));
        }
        EXPECT_EQ(state.log.size(), std::min<std::size_t>(PersistedState::maxLogEntries, newest + 1));
        flushedBefore = newest;
    }
    // Every round found the document it left and went on from there.
    EXPECT_GT(flushedBefore, 30);
}

// The child: records scans as the app does (journaled, then saved after the debounce) and
// reports each entry's number once its journaling returned. Never returns.
[[noreturn]] void journalUntilKilled(const fs::path& url, int report) {
    StateStore store(url, 500ms);
    PersistedState state = store.load(TimeZone::utc());
    std::int64_t next = state.log.empty() ? 0 : state.log.front().quantity + 1;
    for (int i = 0; i < 1'000'000; ++i, ++next) {
        LogEntry entry = testing::bareEntry(testing::sampleDate + static_cast<double>(next) / 1000);
        entry.id = Uuid::random();
        entry.quantity = next;
        store.journal(entry);
        if (::write(report, &next, sizeof next) != sizeof next) {
            ::_exit(2);
        }
        state.record(entry, TimeZone::utc());
        store.update(state, entry.id);
        // Far above the phones' rate limit, but well below a saved log's 500 entries per save.
        std::this_thread::sleep_for(1ms);
    }
    ::_exit(0);
}

TEST(StateStoreCrash, EveryJournaledEntryIsInTheHistoryOnceAfterAKillInsideTheSaveDelay) {
    testing::TemporaryDirectory temporary;
    const fs::path url = temporary.path() / "support" / "state.json";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Mostly inside the 500 ms save delay, sometimes just after a save.
    std::uniform_int_distribution<int> pause(0, 700);

    std::int64_t journaled = -1;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(killAfterFirstReport(journalUntilKilled, url,
                                                     std::chrono::milliseconds(pause(random)),
                                                     "the child never journaled", journaled));

        StateStore reader(url, 500ms);
        const PersistedState state = reader.load(TimeZone::utc());
        ASSERT_FALSE(state.log.empty());
        const std::int64_t newest = state.log.front().quantity;
        EXPECT_GE(newest, journaled) << "a journaled entry is missing";
        for (std::size_t i = 0; i < state.log.size(); ++i) {
            ASSERT_EQ(state.log[i].quantity, newest - static_cast<std::int64_t>(i)) << "lost or twice";
        }
        // One day, every entry typed: the totals count each entry once.
        ASSERT_TRUE(state.totals);
        EXPECT_EQ(state.totals->typed, newest + 1);
        reader.flush();
        for (const auto& file : fs::directory_iterator(url.parent_path())) {
            EXPECT_FALSE(file.path().filename().string().ends_with(".tmp")) << file.path();
        }
    }
    EXPECT_GT(journaled, 12);
}

} // namespace
} // namespace vantorel
