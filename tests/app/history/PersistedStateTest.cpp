/*
 * Checks the in-memory rules of the persisted history: how recording an entry updates the log and
 * the day's totals, how delivered removals are listed, and how dates become day keys and whole
 * milliseconds. Each test builds its own state, so none depends on another. Within the totals test
 * the order of the records matters, since each one is judged against the day left by the one
 * before.
 */
#include "app/history/PersistedState.h"

#include "HistoryFixtures.h"
#include "core/base/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using testing::bareEntry;

LogEntry entryWith(AckResult result, double date = testing::sampleDate) {
    LogEntry entry = bareEntry(date);
    entry.result = result;
    return entry;
}

TEST(PersistedState, RecordKeepsTheNewest500WithTheNewEntryFirst) {
    PersistedState state;
    for (int i = 0; i < 500; ++i) {
        LogEntry entry = bareEntry();
        // Every entry from the fixture shares one id, so the quantity alone tells them apart;
        // inserting at the front leaves 499 first and 0 last.
        entry.quantity = i;
        state.log.insert(state.log.begin(), entry);
    }
    state.record(entryWith(AckResult::rejected), TimeZone::utc());
    ASSERT_EQ(state.log.size(), 500u);
    EXPECT_EQ(state.log.front().result, AckResult::rejected);
    EXPECT_EQ(state.log[1].quantity, 499);
    EXPECT_EQ(state.log.back().quantity, 1); // the oldest, 0, aged out
}

TEST(PersistedState, TotalsCountByResultAndBelongToTheDayOfTheLastEntry) {
    const TimeZone vienna = TimeZone::named("Europe/Vienna").value();
    // 2026-03-05T22:59:59Z is 23:59:59 in Vienna; two seconds later it is the next day there.
    const double beforeMidnight = 1772751599;
    PersistedState state;
    state.record(entryWith(AckResult::typed, beforeMidnight), vienna);
    state.record(entryWith(AckResult::duplicate, beforeMidnight), vienna);
    state.record(entryWith(AckResult::logged, beforeMidnight), vienna);
    state.record(entryWith(AckResult::rejected, beforeMidnight), vienna);
    // Four results go into three counts. The single-entry records below show that typed raises the
    // first and logged the second.
    EXPECT_EQ(state.totals, (DailyTotals{"2026-03-05", 2, 1, 1}));

    state.record(entryWith(AckResult::logged, beforeMidnight + 2), vienna);
    EXPECT_EQ(state.totals, (DailyTotals{"2026-03-06", 0, 1, 0}));
    // A clock set back starts the earlier day afresh rather than adding to the later one.
    state.record(entryWith(AckResult::typed, beforeMidnight), vienna);
    EXPECT_EQ(state.totals, (DailyTotals{"2026-03-05", 1, 0, 0}));
    // Recording leaves the other fields at their defaults. The last check is for an absent list: a
    // present but empty one would fail it.
    EXPECT_EQ(state.version, 1);
    EXPECT_FALSE(state.removalsDelivered);
}

TEST(PersistedState, DayKeyPadsEveryComponent) {
    using namespace std::chrono;
    const double ninthOfJanuary987 = static_cast<double>(
        duration_cast<seconds>(sys_days(std::chrono::year(987) / std::chrono::January / 9).time_since_epoch())
            .count());
    // The date lies before 1970, so the seconds are negative, and the year needs a leading zero.
    EXPECT_EQ(DailyTotals::dayKey(ninthOfJanuary987 + 3600, TimeZone::utc()), "0987-01-09");
    // A date too large for any calendar gives a key of zeros, in the same shape.
    EXPECT_EQ(DailyTotals::dayKey(1e300, TimeZone::utc()), "0000-00-00");
}

TEST(PersistedState, SetRemovalDelivered) {
    using List = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        List before;
        bool delivered;
        List after;
    };
    const std::vector<Case> cases{
        {"add to none", std::nullopt, true, List{{"a"}}},
        {"again moves it to the end once", List{{"a", "b"}}, true, List{{"b", "a"}}},
        {"take the only one out leaves none", List{{"a"}}, false, std::nullopt},
        {"take out keeps the order", List{{"a", "b", "c"}}, false, List{{"b", "c"}}},
        {"absent id from an empty list leaves none", List{std::vector<std::string>{}}, false, std::nullopt},
        {"absent id from none leaves none", std::nullopt, false, std::nullopt},
        {"absent id leaves others alone", List{{"b", "c"}}, false, List{{"b", "c"}}},
    };
    for (const Case& c : cases) {
        PersistedState state;
        state.removalsDelivered = c.before;
        state.setRemovalDelivered(c.delivered, "a");
        // Optionals compare presence first, so a list left empty where none is expected fails.
        EXPECT_EQ(state.removalsDelivered, c.after) << c.name;
    }
}

TEST(PersistedState, WholeMillisecondsFloorsAndKeepsWholeValues) {
    EXPECT_DOUBLE_EQ(LogEntry::wholeMilliseconds(1772702813.1239), 1772702813.123);
    // Flooring goes down, not towards zero: -0.5 ms becomes -1 ms.
    EXPECT_DOUBLE_EQ(LogEntry::wholeMilliseconds(-0.0005), -0.001);
    // Already whole: unchanged, however the double rounded.
    for (long long ms = 1772702813000; ms < 1772702813000 + 2000; ++ms) {
        // The quotient may fall just below the true millisecond, where a plain floor would lose
        // one; hence the exact comparison over two seconds of values.
        const double whole = static_cast<double>(ms) / 1000.0;
        ASSERT_EQ(LogEntry::wholeMilliseconds(whole), whole) << ms;
    }
}

} // namespace
} // namespace vantorel
