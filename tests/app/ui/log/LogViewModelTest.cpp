/*
 * Checks how the log's rows are chosen, ordered, copied, exported and given a time text, without
 * any window. A fixed log of five entries is passed to a model whose filter, search and sort order
 * are set first, and the resulting rows are compared by their codes. The log is an argument of
 * each call, so the tests can set one model several ways over the same entries. Copying and
 * exporting differ in which rows they take and in what order, which two of the tests set side by
 * side.
 */
#include "app/ui/log/LogViewModel.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using Filter = LogViewModel::ResultFilter;
using Column = LogViewModel::Column;

LogEntry entry(std::string code, double date, AckResult result, std::string device = "Ana's iPhone",
               std::string symbology = "ean13", std::optional<std::string> app = std::nullopt) {
    LogEntry made;
    made.id = Uuid::random();
    made.code = std::move(code);
    made.date = date;
    made.result = result;
    made.deviceName = std::move(device);
    made.symbology = std::move(symbology);
    made.targetApp = std::move(app);
    return made;
}

// Newest first, as the controller keeps it.
std::vector<LogEntry> sampleLog() {
    // Two entries share the date 300, so a sort by time has a tie to keep in order, and the codes
    // mix digits, an inner space and both letter cases for the search.
    return {
        entry("ALPHA", 500, AckResult::typed, "Ana's iPhone", "qr", "Café Register"),
        entry("4006381 333931", 400, AckResult::duplicate, "Warehouse Pixel", "code128"),
        entry("12345678", 300, AckResult::logged, "Ana's iPhone", "ean13", "Spreadsheet"),
        entry("REJECT-ME", 300, AckResult::rejected, "Bob Phone", "code128"),
        entry("zulu", 100, AckResult::typed, "Bob Phone", "ean8"),
    };
}

// Ids are random on each run, so rows are compared by code, which is unique within the sample.
std::vector<std::string> codes(const std::vector<LogEntry>& rows) {
    std::vector<std::string> out;
    for (const LogEntry& row : rows) {
        out.push_back(row.code);
    }
    return out;
}

// The filter picks by result and the search looks in code, device and app. White space is dropped
// from both sides for the code alone: "1234 5678" finds 12345678, while "warehousepixel" does not
// find "Warehouse Pixel".
TEST(LogViewModelTest, SearchAndFilter) {
    struct Case {
        const char* name;
        Filter filter;
        QString search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"everything, newest first",
         Filter::all,
         "",
         {"ALPHA", "4006381 333931", "12345678", "REJECT-ME", "zulu"}},
        {"spaces only is no search",
         Filter::all,
         "   \n",
         {"ALPHA", "4006381 333931", "12345678", "REJECT-ME", "zulu"}},
        {"duplicates count as typed", Filter::typed, "", {"ALPHA", "4006381 333931", "zulu"}},
        {"not typed is only logged", Filter::notTyped, "", {"12345678"}},
        {"rejected", Filter::rejected, "", {"REJECT-ME"}},
        {"code ignores white space on both sides", Filter::all, "1234 5678", {"12345678"}},
        {"code with inner space found without it", Filter::all, "4006381333931", {"4006381 333931"}},
        {"device needs its inner space", Filter::all, "warehousepixel", {}},
        {"device in another case", Filter::all, "bob phone", {"REJECT-ME", "zulu"}},
        {"app with its accent", Filter::all, "CAFÉ", {"ALPHA"}},
        {"diacritics count", Filter::all, "cafe", {}},
        {"symbology is not searched", Filter::all, "code128", {}},
        {"filter and search together", Filter::typed, "bob", {"zulu"}},
        {"no app never matches", Filter::all, "Spread", {"12345678"}},
    };
    const std::vector<LogEntry> log = sampleLog();
    for (const Case& c : cases) {
        // A new model for each case keeps the filter and search of one from reaching the next.
        LogViewModel model;
        model.setFilter(c.filter);
        model.setSearch(c.search);
        EXPECT_EQ(codes(model.rows(log)), c.expected) << c.name;
    }
}

TEST(LogViewModelTest, SortsStablyAndOnlyBySortableColumns) {
    const std::vector<LogEntry> log = sampleLog();
    LogViewModel model;
    model.setSortOrder(Column::time, true);
    // The two entries at 300 keep their log order in both directions.
    EXPECT_EQ(codes(model.rows(log)),
              (std::vector<std::string>{"zulu", "12345678", "REJECT-ME", "4006381 333931", "ALPHA"}));
    model.setSortOrder(Column::time, false);
    EXPECT_EQ(codes(model.rows(log)),
              (std::vector<std::string>{"ALPHA", "4006381 333931", "12345678", "REJECT-ME", "zulu"}));

    // By the stored symbology text, not the shown name.
    model.setSortOrder(Column::type, true);
    // The stored texts sort as code128, code128, ean13, ean8, qr; the two code128 rows stay in log
    // order.
    EXPECT_EQ(codes(model.rows(log)),
              (std::vector<std::string>{"4006381 333931", "REJECT-ME", "12345678", "zulu", "ALPHA"}));

    // Result and app cannot be sorted by, so these two calls are ignored and the order set before
    // them stays.
    model.setSortOrder(Column::result, true);
    EXPECT_EQ(model.sortColumn(), Column::type);
    model.setSortOrder(Column::app, false);
    EXPECT_EQ(model.sortColumn(), Column::type);
}

TEST(LogViewModelTest, ContextCopyTakesShownOrderAndCopyCommandTakesLogOrder) {
    const std::vector<LogEntry> log = sampleLog();
    LogViewModel model;
    model.setSortOrder(Column::time, true);
    model.setFilter(Filter::typed);
    // The set is ordered by random ids, so the order of the copied lines has to come from the rows
    // or the log.
    const std::set<Uuid> picked{log[0].id, log[4].id, log[3].id};

    // Shown rows only (the rejected one is hidden), oldest first as shown.
    EXPECT_EQ(model.copiedCodes(log, picked), QString("zulu\nALPHA"));
    // The whole log, newest first, hidden entries too.
    EXPECT_EQ(LogViewModel::copyCommandText(log, picked), QString("ALPHA\nREJECT-ME\nzulu"));

    // The one picked entry is hidden by the filter. No text at all comes back, not an empty one,
    // so a caller can leave the clipboard alone.
    EXPECT_EQ(model.copiedCodes(log, {log[3].id}), std::nullopt);
    EXPECT_EQ(LogViewModel::copyCommandText(log, {}), std::nullopt);
}

TEST(LogViewModelTest, ExportTakesShownRowsOldestFirstWhateverTheSort) {
    const std::vector<LogEntry> log = sampleLog();
    LogViewModel model;
    // By code, descending, REJECT-ME is shown above 12345678, the reverse of their log order. Both
    // have the date 300, so the export shows which of the two orders it started from.
    model.setSortOrder(Column::code, false);
    // Entries of one date keep their shown order.
    EXPECT_EQ(codes(model.exportRows(log)),
              (std::vector<std::string>{"zulu", "REJECT-ME", "12345678", "4006381 333931", "ALPHA"}));
    model.setSearch("bob");
    EXPECT_EQ(codes(model.exportRows(log)), (std::vector<std::string>{"zulu", "REJECT-ME"}));
}

TEST(LogViewModelTest, TimeTextShowsSecondsTodayAndMonthDayOtherwise) {
    const QTimeZone utc = QTimeZone::utc();
    // The zone of now also decides the hour shown for an entry.
    const QDateTime now(QDate(2026, 12, 9), QTime(15, 0, 0), utc);
    const double today = QDateTime(QDate(2026, 12, 9), QTime(9, 26, 53), utc).toMSecsSinceEpoch() / 1000.0;
    const double yesterday = QDateTime(QDate(2026, 12, 8), QTime(21, 5, 7), utc).toMSecsSinceEpoch() / 1000.0;
    const double lastYear = QDateTime(QDate(2025, 3, 14), QTime(7, 45, 0), utc).toMSecsSinceEpoch() / 1000.0;
    EXPECT_EQ(LogViewModel::timeText(today, now), "9:26:53 AM");
    EXPECT_EQ(LogViewModel::timeText(yesterday, now), "Dec 8, 9:05 PM");
    // An entry of another year is written like one of another day, without its year.
    EXPECT_EQ(LogViewModel::timeText(lastYear, now), "Mar 14, 7:45 AM");
}

TEST(LogViewModelTest, ExportFileNameCarriesTheLocalDay) {
    // Without a zone this is noon in the machine's own zone, so the local day is the 9th wherever
    // the test runs.
    const double noon = QDateTime(QDate(2026, 12, 9), QTime(12, 0, 0)).toMSecsSinceEpoch() / 1000.0;
    EXPECT_EQ(LogViewModel::exportFileName(noon), "Vantorel-Log-2026-12-09.csv");
}

} // namespace
} // namespace vantorel
