/*
 * Checks that a log entry's time text is made once and kept until the day, the zone or the locale
 * changes. The first test counts calls to the real formatter per entry date while new scans
 * arrive; the second compares the texts and the formatted() total before and after one change.
 * Each round calls refresh() with the current time and the log, and then asks text() for the rows.
 */
#include "app/ui/log/LogTimeTexts.h"
#include "app/ui/log/LogViewModel.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vantorel {
namespace {

double at(QDate day, QTime time) {
    return static_cast<double>(QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch()) / 1000.0;
}

LogEntry entry(double date) {
    LogEntry made;
    made.id = Uuid::random();
    made.date = date;
    return made;
}

class LogTimeTextsTest : public ::testing::Test {
  protected:
    // Puts back the default locale that was in force when the fixture was made, since a test here
    // changes it for the whole process.
    ~LogTimeTextsTest() override { QLocale::setDefault(locale); }

    // The real texts, counted per entry date.
    LogTimeTexts texts{[this](double date, const QDateTime& now) {
        ++calls[date];
        return LogViewModel::timeText(date, now);
    }};
    std::map<double, int> calls;
    const QLocale locale;
    const QDateTime afternoon{QDate(2026, 12, 9), QTime(15, 0, 0), QTimeZone::utc()};
    // Newest first: one of this morning, one of last evening.
    std::vector<LogEntry> log{entry(at(QDate(2026, 12, 9), QTime(9, 26, 53))),
                              entry(at(QDate(2026, 12, 8), QTime(21, 5, 7)))};
};

TEST_F(LogTimeTextsTest, AScanFormatsOnlyItsOwnTime) {
    texts.refresh(afternoon, log);
    EXPECT_EQ(texts.text(log[0]), "9:26:53 AM");
    EXPECT_EQ(texts.text(log[1]), "Dec 8, 9:05 PM");

    // Each reload asks every shown row again.
    for (int scan = 1; scan <= 3; ++scan) {
        log.insert(log.begin(), entry(at(QDate(2026, 12, 9), QTime(15, scan, 0))));
        texts.refresh(afternoon.addSecs(60 * scan), log);
        for (const LogEntry& row : log) {
            // The expected text uses the unmoved afternoon: a later minute of the same day must
            // not alter it.
            EXPECT_EQ(texts.text(row), LogViewModel::timeText(row.date, afternoon)) << scan;
        }
    }
    // The rounds ask for 2 + 3 + 4 + 5 = 14 texts, but there are just five entries to format.
    EXPECT_EQ(texts.formatted(), 5u);
    for (const auto& [date, count] : calls) {
        EXPECT_EQ(count, 1) << static_cast<qint64>(date);
    }
}

// A text made before the change would show the wrong day, hour or words after it.
TEST_F(LogTimeTextsTest, TextsAreMadeAgainWhenTheirDayZoneOrLocaleChanges) {
    struct Case {
        const char* name;
        QDateTime now;
        QLocale locale;
        std::vector<QString> expected;
        bool madeAgain;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<Case> cases{
        {"a later minute of the same day",
         afternoon.addSecs(60),
         english,
         {"9:26:53 AM", "Dec 8, 9:05 PM"},
         false},
        {"the next day", afternoon.addDays(1), english, {"Dec 9, 9:26 AM", "Dec 8, 9:05 PM"}, true},
        {"another zone, same day",
         afternoon.toTimeZone(QTimeZone("Europe/Vienna")),
         english,
         {"10:26:53 AM", "Dec 8, 10:05 PM"},
         true},
        {"another locale",
         afternoon,
         QLocale(QLocale::German, QLocale::Germany),
         {"09:26:53", "8 Dez., 21:05"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(english);
        // A new object per case starts its count at zero, and its first texts are made in English.
        LogTimeTexts fresh(&LogViewModel::timeText);
        fresh.refresh(afternoon, log);
        for (const LogEntry& row : log) {
            fresh.text(row);
        }
        QLocale::setDefault(c.locale);
        fresh.refresh(c.now, log);
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(fresh.text(log[i]), c.expected[i]);
        }
        // Two rows are formatted in the first round; making both again gives four.
        EXPECT_EQ(fresh.formatted(), c.madeAgain ? 4u : 2u);
    }
}

} // namespace
} // namespace vantorel
