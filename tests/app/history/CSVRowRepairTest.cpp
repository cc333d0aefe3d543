#include "app/history/CSVLogger.h"
#include "app/history/ScanJournal.h"
#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"

#include "AppRun.h"
#include "ForwardingFileSystem.h"
#include "HistoryFixtures.h"
#include "core/base/TimeZone.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::AppRun;
using testing::contents;
using testing::rowOf;
using testing::scanAt;

// However a kill falls, the next start leaves exactly one row for each entry the log holds,
// each as it was written when its scan was kept, in the order kept.
TEST(CSVRowRepair, EachKeptEntryHasExactlyOneRowAfterAKillAndTwoStarts) {
    const TimeZone home = TimeZone::fixedOffset(3600), away = TimeZone::fixedOffset(9 * 3600);
    const double second = 1772702813; // a whole second
    struct Case {
        const char* name;
        std::vector<LogEntry> kept;
        // The entry the kill stopped after its journal line, and how many of its row's bytes
        // landed (a power cut may keep part of it); none: every row landed.
        std::optional<std::size_t> killed;
        std::size_t landed = 0;
        TimeZone restartZone;
        // Lines as an older app wrote them: places without what the file held before them, or
        // no place at all.
        enum class Lines { asWritten, placesWithoutChecks, withoutPlaces } lines = Lines::asWritten;
    };
    using Lines = Case::Lines;
    const LogEntry same = scanAt(second + 0.1);
    const auto again = [&](double later) {
        LogEntry entry = same;
        entry.id = Uuid::random();
        entry.scanId = Uuid::random();
        entry.date = LogEntry::wholeMilliseconds(second + later);
        return entry;
    };
    std::vector<LogEntry> batch;
    for (int i = 0; i < 5; ++i) {
        batch.push_back(scanAt(second + 0.1 * i, true));
    }
    const std::vector<Case> cases{
        {"two equal scans in one second, killed before the second's row", {same, again(0.6)}, 1, 0, home},
        {"killed after a row, started in another time zone", {same}, std::nullopt, 0, away},
        {"killed before any row", {same}, 0, 0, home},
        {"killed mid-way through a batch", batch, 3, 0, home},
        {"a row cut short by a power cut", {same, again(0.5)}, 1, 20, away},
        {"an older app's lines: the text tells",
         {scanAt(second), scanAt(second + 60)},
         1,
         0,
         home,
         Lines::withoutPlaces},
        {"the app before this one: places alone",
         {scanAt(second), scanAt(second + 60)},
         1,
         0,
         home,
         Lines::placesWithoutChecks},
        {"the app before this one: a row cut short",
         {same, again(0.5)},
         1,
         20,
         away,
         Lines::placesWithoutChecks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        std::size_t keptCount = c.kept.size();
        {
            AppRun run(support, home);
            run.start();
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                std::uint64_t before = 0;
                ASSERT_EQ(run.keep(c.kept[i], &before), CSVWriteResult::written);
                if (c.killed == i) {
                    fs::resize_file(file, before + c.landed);
                    keptCount = i + 1;
                    break;
                }
            }
        }
        const fs::path journal = StateStore::journalFile(support / "state.json");
        if (c.lines != Lines::asWritten) {
            std::string lines;
            std::istringstream written(contents(journal));
            for (std::string line; std::getline(written, line);) {
                JournaledEntry read = StateDocument::decodeJournalLine(line);
                read.row->before.reset();
                lines += (c.lines == Lines::withoutPlaces
                              ? StateDocument::encodeEntry(read.entry)
                              : StateDocument::encodeJournalLine(read.entry, read.row)) +
                         "\n";
            }
            std::ofstream(journal, std::ios::binary | std::ios::trunc) << lines;
        }
        std::string expected = CSVLogger::headerData();
        for (std::size_t i = 0; i < keptCount; ++i) {
            expected += CSV::line(CSVLogger::row(c.kept[i], home), CSVLogger::options());
        }

        {
            AppRun run(support, c.restartZone);
            run.start();
            EXPECT_EQ(contents(file), expected) << "after the first start";
        }
        // Killed again right after the repair, before any save: the journal still holds every
        // line, and each now names where its row is.
        AppRun run(support, c.restartZone);
        run.start();
        EXPECT_EQ(contents(file), expected) << "after the second start";
        // Rows written after the repair follow it.
        const LogEntry next = scanAt(second + 2);
        ASSERT_EQ(run.keep(next), CSVWriteResult::written);
        EXPECT_EQ(contents(file),
                  expected + CSV::line(CSVLogger::row(next, c.restartZone), CSVLogger::options()));
    }
}

// Every file under `folder` with its bytes.
std::map<fs::path, std::string> filesUnder(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file() && item.path().filename() != "state.json" &&
            item.path().filename() != "state.journal" && item.path().filename() != "csv.owed") {
            files[item.path()] = contents(item.path());
        }
    }
    return files;
}

std::size_t countOf(const std::vector<std::string>& messages, const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const std::string& message) { return message.starts_with(start); }));
}

// The journal is the only copy of a row not yet on disk: no save lets its line go before the
// row is written, whatever stops the repair.
TEST(CSVRowRepair, ARowOwedAtAStartStaysJournaledUntilItIsWritten) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    struct Case {
        const char* name;
        AppRun::Start second;
        // What stands at the month's file's name during the second start, and puts it back.
        bool fileUnusable;
    };
    const std::vector<Case> cases{
        {"the repair fails once: the month's file is not a regular file", AppRun::Start::repairThenSave,
         true},
        {"the repair is slower than the first save, then a kill", AppRun::Start::saveBeforeASlowRepair,
         false},
        {"the CSV log is on again after a start with it off", AppRun::Start::csvOff, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814);
        {
            AppRun run(support, zone);
            run.start();
            ASSERT_EQ(run.keep(first), CSVWriteResult::written);
            std::uint64_t before = 0;
            ASSERT_EQ(run.keep(second, &before), CSVWriteResult::written);
            fs::resize_file(file, before); // killed before the second row reached the disk
        }
        {
            const fs::path away = file.string() + ".away";
            if (c.fileUnusable) {
                fs::rename(file, away);
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            }
            AppRun run(support, zone);
            run.start(c.second);
            if (c.fileUnusable) {
                fs::remove(file);
                fs::rename(away, file);
            }
        }
        std::string expected = CSVLogger::headerData() + rowOf(first, zone);
        if (c.second == AppRun::Start::csvOff) {
            // Nobody asked for the rows while the log was off.
            AppRun run(support, zone);
            run.start();
            EXPECT_EQ(contents(file), expected);
            continue;
        }
        expected += rowOf(second, zone);
        {
            AppRun run(support, zone);
            run.start(AppRun::Start::repairThenSave);
            EXPECT_EQ(contents(file), expected);
        }
        EXPECT_EQ(contents(StateStore::journalFile(support / "state.json")), "") << "written, the lines go";
        AppRun run(support, zone);
        run.start();
        EXPECT_EQ(contents(file), expected);
    }
}

TEST(CSVRowRepair, ARowWhoseWriteFailedInARunIsWrittenOnce) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    struct Case {
        const char* name;
        // The disk takes rows again before the app stops.
        bool diskRecovers;
    };
    for (const Case& c : {Case{"then killed", false}, Case{"then the disk takes rows again", true}}) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), third = scanAt(1772702815);
        std::vector<std::string> expected{rowOf(first, zone), rowOf(second, zone)};
        // Older rows make the file larger than the journal, which the full disk must spare.
        fs::create_directories(file.parent_path());
        std::string older = CSVLogger::headerData();
        for (int i = 0; i < 2000; ++i) {
            older += "older\r\n";
        }
        std::ofstream(file, std::ios::binary) << older;
        {
            AppRun run(support, zone);
            run.start();
            ASSERT_EQ(run.keep(first), CSVWriteResult::written);
            {
                testing::FileSizeLimit full(fs::file_size(file) + 10);
                EXPECT_EQ(run.keep(second), CSVWriteResult::failed);
            }
            run.save({first, second});
            if (c.diskRecovers) {
                ASSERT_EQ(run.keep(third), CSVWriteResult::written);
                run.save({third});
                expected.push_back(rowOf(third, zone));
            }
        }
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        std::string written = contents(file);
        ASSERT_TRUE(written.starts_with(older));
        std::vector<std::string> rows;
        for (std::size_t start = older.size(); start < written.size();) {
            const std::size_t end = written.find('\n', start) + 1;
            rows.push_back(written.substr(start, end - start));
            start = end;
        }
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
    }
}

// A damaged place costs at most its own row, and never writes outside the CSV folder.
TEST(CSVRowRepair, ADamagedPlaceWritesOnlyToTheMonthsFileInTheCSVFolder) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    const LogEntry entry = scanAt(1772702813);
    const std::string row = rowOf(entry, zone);
    const std::string header = CSVLogger::headerData();
    struct Case {
        const char* name;
        std::function<CSVRowPlace(const fs::path& folder)> place;
        // The row reached the month's file before the kill.
        bool rowThere;
        std::string logged;
    };
    // Each names the scan by its phone and time, never by its code; a row found elsewhere, its
    // file too.
    const std::string scan = "the scan from Anna's phone at 2026-03-05T10:26:53+01:00";
    const std::string damaged = "a scan journal line names a damaged place for the CSV row of " + scan;
    const std::string away = "found the CSV row of " + scan + " in ";
    const auto at = [&](const fs::path& file, std::uint64_t offset) {
        return CSVRowPlace{file, offset, row, std::nullopt};
    };
    const std::vector<Case> cases{
        {"a file the user owns outside the folder",
         [&](const fs::path& f) { return at(f.parent_path() / "bait.csv", 0); }, false, damaged},
        {"a path climbing out with ..", [&](const fs::path& f) { return at(f / ".." / ".." / "x.csv", 0); },
         false, damaged},
        // A month's file of a folder not there (a CSV folder chosen before, say): looked for in
        // the CSV folder.
        {"a folder that does not exist",
         [&](const fs::path& f) { return at(f / "sub" / "scans-2026-03.csv", 0); }, true, away},
        {"another month's file",
         [&](const fs::path& f) { return at(f / "scans-2026-01.csv", header.size()); }, true, damaged},
        {"an offset off by one",
         [&](const fs::path& f) { return at(f / "scans-2026-03.csv", header.size() + 1); }, true, away},
        {"an offset past the end", [&](const fs::path& f) { return at(f / "scans-2026-03.csv", 4096); }, true,
         away},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path folder = support / "Logs";
        const fs::path file = folder / "scans-2026-03.csv";
        fs::create_directories(folder);
        std::ofstream(support / "bait.csv", std::ios::binary) << "keep";
        if (c.rowThere) {
            std::ofstream(file, std::ios::binary) << header + row;
        }
        std::ofstream(StateStore::journalFile(support / "state.json"), std::ios::binary)
            << StateDocument::encodeJournalLine(entry, c.place(folder)) + "\n";
        std::map<fs::path, std::string> expected = filesUnder(temporary.path());
        expected[file] = header + row;

        testing::LogCapture log;
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(filesUnder(temporary.path()), expected);
        EXPECT_FALSE(fs::exists(folder / "sub"));
        EXPECT_EQ(countOf(log.messages("csv"), c.logged), 1u);
        if (c.logged == away) {
            EXPECT_EQ(countOf(log.messages("csv"), away + file.string()), 1u);
        }
    }
}

// What a person does to the file between a kill and the next start leaves one row for each entry.
TEST(CSVRowRepair, AFileEditedBetweenAKillAndTheStartKeepsOneRowForEachEntry) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    const std::string header = CSVLogger::headerData();
    struct Case {
        const char* name;
        std::function<std::string(std::string)> edit;
    };
    const std::vector<Case> cases{
        {"a row deleted above",
         [&](std::string bytes) {
             const std::size_t end = bytes.find('\n', header.size()) + 1;
             return bytes.erase(header.size(), end - header.size());
         }},
        {"saved with LF line ends",
         [](std::string bytes) {
             for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at)) {
                 bytes.erase(at, 1);
             }
             return bytes;
         }},
        {"saved without the byte-order mark", [](std::string bytes) { return bytes.substr(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        // Two equal scans in one second among them: each keeps its row.
        const LogEntry saved = scanAt(1772702812), first = scanAt(1772702813), killed = scanAt(1772702814);
        LogEntry same = first;
        same.id = Uuid::random();
        {
            AppRun run(support, zone);
            run.start();
            ASSERT_EQ(run.keep(saved), CSVWriteResult::written);
            run.save({saved});
            for (const LogEntry& entry : {first, same, killed}) {
                std::uint64_t before = 0;
                ASSERT_EQ(run.keep(entry, &before), CSVWriteResult::written);
                if (entry.id == killed.id) {
                    fs::resize_file(file, before);
                }
            }
        }
        const std::string edited = c.edit(contents(file));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(contents(file), edited + rowOf(killed, zone));
    }
}

// A person changed the file above a killed row's place and left a line of their own unfinished
// where the row was to go: the line may be theirs, so the row follows on a line of its own rather
// than completing it.
TEST(CSVRowRepair, ALineLeftUnfinishedInAChangedFileIsNotCompletedIntoAKilledRow) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path file = support / "Logs" / "scans-2026-03.csv";
    const LogEntry saved = scanAt(1772702812), killed = scanAt(1772702813);
    {
        AppRun run(support, zone);
        run.start();
        ASSERT_EQ(run.keep(saved), CSVWriteResult::written);
        run.save({saved});
        ASSERT_EQ(run.keep(killed), CSVWriteResult::written);
    }
    const std::string row = rowOf(killed, zone);
    std::string edited = contents(file);
    edited.resize(edited.size() - row.size());
    const std::size_t result = edited.find(",typed,");
    ASSERT_NE(result, std::string::npos);
    edited.replace(result, 7, ",TYPED,");
    edited += row.substr(0, 19);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << edited;
    AppRun run(support, zone);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(contents(file), edited + "\r\n" + row);
}

// A last line cut short stays a line of its own, whether or not a start's repair looked at the file.
TEST(CSVRowRepair, ATornLastLineIsEndedBeforeTheNextRow) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    for (const AppRun::Start start : {AppRun::Start::repair, AppRun::Start::csvOff}) {
        SCOPED_TRACE(start == AppRun::Start::repair ? "CSV log on at the start" : "CSV log off at the start");
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        const LogEntry kept = scanAt(1772702813), next = scanAt(1772702814);
        {
            AppRun run(support, zone);
            run.start();
            ASSERT_EQ(run.keep(kept), CSVWriteResult::written);
        }
        // A power cut took the end of a row another program was writing.
        const std::string torn = contents(file) + "2026-03-05T10:2";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << torn;
        AppRun run(support, zone);
        run.start(start);
        ASSERT_EQ(run.keep(next), CSVWriteResult::written);
        EXPECT_EQ(contents(file), torn + "\r\n" + rowOf(next, zone));
    }
}

// A power cut that keeps a later write of a month's file and loses an earlier one leaves NULs
// where the earlier bytes were. They are no person's edit: a start puts back what went there,
// writes no row twice and leaves no NUL.
TEST(CSVRowRepair, BytesAPowerCutLeftUnwrittenAreWrittenAgainAtTheirPlaces) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    const LogEntry saved = scanAt(1772702812);
    const std::vector<LogEntry> killed{scanAt(1772702813), scanAt(1772702814), scanAt(1772702815)};
    struct Case {
        const char* name;
        // The month's file is new: the header and rows came in this run.
        bool newFile;
        // The byte ranges lost, given where the header and each killed row start and end.
        std::function<std::vector<std::pair<std::size_t, std::size_t>>(
            std::size_t header, const std::vector<std::size_t>& starts)>
            lost;
        // A line cut short that the month's file ends with before the killed rows: the first of
        // them starts with a line end.
        bool afterATornLine = false;
        // The person then changed a byte the cut kept of that row: not the app's to write over.
        bool personsEdit = false;
    };
    const std::vector<Case> cases{
        {"the middle row lost", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair(at[1], at[2])}; }},
        {"the first two rows lost", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair(at[0], at[2])}; }},
        {"a row torn: its first half lost", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair(at[1], (at[1] + at[2]) / 2)}; }},
        {"a row torn: its second half lost, the row after kept", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair((at[0] + at[1]) / 2, at[1])}; }},
        {"a new file's header and first row lost", true,
         [](std::size_t, const auto& at) { return std::vector{std::pair(std::size_t(0), at[1])}; }},
        {"a new file's header lost, its rows kept", true,
         [](std::size_t header, const auto&) { return std::vector{std::pair(std::size_t(0), header)}; }},
        {"the line end after a torn line lost with the first row", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair(at[0] - 2, at[1])}; }, true},
        {"a row torn, then changed by the person where it was kept", false,
         [](std::size_t, const auto& at) { return std::vector{std::pair(at[1], (at[1] + at[2]) / 2)}; }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        std::string expected = CSVLogger::headerData();
        {
            AppRun run(support, zone);
            run.start();
            if (!c.newFile) {
                ASSERT_EQ(run.keep(saved), CSVWriteResult::written);
                run.save({saved});
                expected += rowOf(saved, zone);
            }
            if (c.afterATornLine) {
                std::ofstream(file, std::ios::binary | std::ios::app) << "2026-03-05T10:2";
                expected += "2026-03-05T10:2\r\n";
            }
            for (const LogEntry& entry : killed) {
                ASSERT_EQ(run.keep(entry), CSVWriteResult::written);
                expected += rowOf(entry, zone);
            }
        }
        ASSERT_EQ(contents(file), expected);
        std::vector<std::size_t> starts;
        std::size_t at = expected.size();
        for (auto entry = killed.rbegin(); entry != killed.rend(); ++entry) {
            at -= rowOf(*entry, zone).size();
            starts.insert(starts.begin(), at);
        }
        starts.push_back(expected.size());
        std::string damaged = expected;
        for (const auto& [from, to] : c.lost(CSVLogger::headerData().size(), starts)) {
            std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                      damaged.begin() + static_cast<std::ptrdiff_t>(to), '\0');
        }
        std::string edited;
        if (c.personsEdit) {
            const std::size_t at = (starts[1] + starts[2]) / 2 + 2;
            damaged[at] = damaged[at] == 'X' ? 'Y' : 'X';
            edited = damaged.substr(at, starts[2] - at);
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        for (int start = 0; start < 2; ++start) {
            AppRun run(support, zone);
            run.start(AppRun::Start::repairThenSave);
            if (c.personsEdit) {
                EXPECT_NE(contents(file).find(edited), std::string::npos) << "start " << start;
            } else {
                EXPECT_EQ(contents(file), expected) << "start " << start;
            }
        }
    }
}

// Fills a new month's file with rows of an older app, so that it is larger than the journal,
// which a full disk must spare; returns what it holds.
std::string withOlderRows(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::string older = CSVLogger::headerData();
    for (int i = 0; i < 2000; ++i) {
        older += "older\r\n";
    }
    std::ofstream(file, std::ios::binary) << older;
    return older;
}

// The same code twice in one second: the first row written and its line let go, the second row
// never reaching the file. The first row is not the second's.
TEST(CSVRowRepair, AnEqualRowWhoseLineWasLetGoIsNotTakenForTheMissingRow) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    struct Case {
        const char* name;
        // Else killed (or a power cut) before the second row reached the file.
        bool writeFailsThenQuit;
    };
    for (const Case& c : {Case{"killed before the second row's write", false},
                          Case{"the second row's write fails, then the app quits", true}}) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        const std::string older = withOlderRows(file);
        const LogEntry first = scanAt(1772702813.2);
        LogEntry second = first;
        second.id = Uuid::random();
        second.scanId = Uuid::random();
        second.date = LogEntry::wholeMilliseconds(1772702813.7);
        ASSERT_EQ(rowOf(first, zone), rowOf(second, zone));
        {
            AppRun run(support, zone);
            run.start();
            ASSERT_EQ(run.keep(first), CSVWriteResult::written);
            run.save({first});
            ASSERT_EQ(contents(StateStore::journalFile(support / "state.json")), "") << "the first line went";
            if (c.writeFailsThenQuit) {
                {
                    testing::FileSizeLimit full(fs::file_size(file) + 10);
                    EXPECT_EQ(run.keep(second), CSVWriteResult::failed);
                }
                run.save({first, second}); // what quitting saves
            } else {
                std::uint64_t before = 0;
                ASSERT_EQ(run.keep(second, &before), CSVWriteResult::written);
                fs::resize_file(file, before);
            }
        }
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(contents(file), older + rowOf(first, zone) + rowOf(second, zone));
    }
}

// A month's file the app may not use when a scan comes (another user's, mode 000, a folder that
// cannot be made): its rows are owed, and written once it can be used, each once.
TEST(CSVRowRepair, RowsRefusedWhenTheirScansCameAreWrittenOnceTheFileIsFixed) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    struct Case {
        const char* name;
        // Makes the month's file unusable, and fixes it; false when that cannot be done here.
        std::function<bool(const fs::path& file)> spoil;
        std::function<void(const fs::path& file)> fix;
    };
    const std::vector<Case> cases{
        {"another user's file", [](const fs::path& file) { return ::chown(file.c_str(), 4321, 4321) == 0; },
         [](const fs::path& file) { ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0); }},
        {"mode 000", [](const fs::path& file) { return ::chmod(file.c_str(), 0) == 0; },
         [](const fs::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0600), 0); }},
        {"a folder that cannot be made",
         [](const fs::path& file) {
             fs::rename(file.parent_path(), file.parent_path().string() + ".away");
             std::ofstream(file.parent_path()) << "a file where the CSV folder goes";
             return true;
         },
         [](const fs::path& file) {
             fs::remove(file.parent_path());
             fs::rename(file.parent_path().string() + ".away", file.parent_path());
         }},
    };
    for (const Case& c : cases) {
        for (const bool fixedWhileRunning : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fixedWhileRunning ? ", fixed while the app runs"
                                                                  : ", fixed before the next start"));
            testing::TemporaryDirectory temporary;
            const fs::path support = temporary.path() / "support";
            const fs::path file = support / "Logs" / "scans-2026-03.csv";
            const std::vector<LogEntry> kept{scanAt(1772702813), scanAt(1772702814), scanAt(1772702815),
                                             scanAt(1772702816)};
            std::string expected = CSVLogger::headerData() + rowOf(kept[0], zone);
            {
                AppRun run(support, zone);
                run.start();
                ASSERT_EQ(run.keep(kept[0]), CSVWriteResult::written);
            }
            if (!c.spoil(file)) {
                std::cout << c.name << ": not possible here, left out" << std::endl;
                continue;
            }
            {
                testing::ObeyingFileModes asTheOwner;
                AppRun run(support, zone);
                run.start();
                EXPECT_NE(run.keep(kept[1]), CSVWriteResult::written);
                EXPECT_NE(run.keep(kept[2]), CSVWriteResult::written);
                run.save({kept[0], kept[1], kept[2]});
                if (fixedWhileRunning) {
                    c.fix(file);
                    ASSERT_EQ(run.keep(kept[3]), CSVWriteResult::written);
                    run.save({kept[3]});
                    expected += rowOf(kept[3], zone) + rowOf(kept[1], zone) + rowOf(kept[2], zone);
                    EXPECT_EQ(contents(file), expected) << "once the folder takes rows again";
                }
            }
            if (!fixedWhileRunning) {
                c.fix(file);
                expected += rowOf(kept[1], zone) + rowOf(kept[2], zone);
            }
            for (int start = 0; start < 2; ++start) {
                AppRun run(support, zone);
                run.start(AppRun::Start::repairThenSave);
                EXPECT_EQ(contents(file), expected) << "start " << start;
            }
        }
    }
}

// Rows owed while the CSV folder takes none are kept up to a bound, compactly: a save costs no
// more for them, and past the bound the oldest go with one log line that counts them.
TEST(CSVRowRepair, OwedRowsPastTheBoundDropTheOldestWithOneCountedLogLine) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path folder = support / "Logs";
    const fs::path state = support / "state.json";
    fs::create_directories(support);
    std::ofstream(folder) << "a file where the CSV folder goes";
    std::vector<LogEntry> kept;
    for (int i = 0; i < 17; ++i) {
        kept.push_back(scanAt(1772702813 + i));
    }
    testing::LogCapture log;
    {
        AppRun run(support, zone, ScanJournal::Options{16});
        run.start();
        for (const LogEntry& entry : kept) {
            EXPECT_EQ(run.keep(entry), CSVWriteResult::failed);
            run.save({entry});
            // Only what is not saved yet stays in the journal, and the history names no more than
            // the entry it saved last.
            EXPECT_EQ(contents(StateStore::journalFile(state)), "");
            EXPECT_LE(StateDocument::decode(contents(state)).journaled.value_or(std::vector<Uuid>{}).size(),
                      1u);
        }
        // Still not written: the Log settings keep saying so.
        EXPECT_EQ(run.keep(scanAt(1772702900)), CSVWriteResult::failed);
    }
    const std::vector<std::string> dropped = log.messages("csv");
    EXPECT_EQ(countOf(dropped, "dropped the 3 oldest CSV rows not written for a long time (" +
                                   (folder / "scans-2026-03.csv").string() + "), keeping the newest 14"),
              1u);
    EXPECT_EQ(countOf(dropped, "dropped"), 1u);
    // What each row needs, and no more: about the size of the row and its entry's id.
    const std::string owed = contents(ScanJournal::owedRowsFile(StateStore::journalFile(state)));
    EXPECT_EQ(std::count(owed.begin(), owed.end(), '\n'), 14);
    EXPECT_LT(owed.size(), 14 * (rowOf(kept[0], zone).size() + folder.string().size() + 150));

    fs::remove(folder);
    AppRun run(support, zone);
    run.start(AppRun::Start::repairThenSave);
    std::string expected = CSVLogger::headerData();
    for (std::size_t i = 3; i < kept.size(); ++i) {
        expected += rowOf(kept[i], zone);
    }
    EXPECT_EQ(contents(folder / "scans-2026-03.csv"), expected + rowOf(scanAt(1772702900), zone));
}

// A month's file the repair cannot read but could append to: what it holds is not known, so
// nothing is written to it until it can be read.
TEST(CSVRowRepair, AMonthsFileThatCannotBeReadGetsNoRowTwice) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path file = support / "Logs" / "scans-2026-03.csv";
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), third = scanAt(1772702815);
    {
        AppRun run(support, zone);
        run.start();
        ASSERT_EQ(run.keep(first), CSVWriteResult::written);
        ASSERT_EQ(run.keep(second), CSVWriteResult::written);
    }
    const std::string written = contents(file);
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    testing::LogCapture log;
    {
        testing::ObeyingFileModes asTheOwner;
        AppRun run(support, zone);
        run.start();
    }
    EXPECT_EQ(contents(file), written);
    EXPECT_EQ(countOf(log.messages("csv"), "could not read the CSV log " + file.string()), 1u);
    {
        testing::ObeyingFileModes asTheOwner;
        AppRun run(support, zone);
        run.start();
        // A new row makes the file the app's own again (0600), and its rows are seen there later.
        run.keep(third);
    }
    const std::string expected = written + rowOf(third, zone);
    EXPECT_EQ(contents(file), expected);
    AppRun run(support, zone);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(contents(file), expected);
}

// A kill, then a start with another CSV folder: a row at its place in the folder used before is
// written; only a row that never reached it goes to the new folder.
TEST(CSVRowRepair, AChangedCSVFolderGetsNoRowTwice) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    for (const bool lastRowCut : {false, true}) {
        SCOPED_TRACE(lastRowCut ? "the last row never reached the folder used before" : "every row did");
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path before = temporary.path() / "A", now = temporary.path() / "B";
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), next = scanAt(1772702815);
        {
            AppRun run(support, zone, {}, before);
            run.start();
            ASSERT_EQ(run.keep(first), CSVWriteResult::written);
            std::uint64_t size = 0;
            ASSERT_EQ(run.keep(second, &size), CSVWriteResult::written);
            if (lastRowCut) {
                fs::resize_file(before / "scans-2026-03.csv", size);
            }
        }
        const std::string wereThere = contents(before / "scans-2026-03.csv");
        testing::LogCapture log;
        AppRun run(support, zone, {}, now);
        run.start(AppRun::Start::repairThenSave);
        ASSERT_EQ(run.keep(next), CSVWriteResult::written);
        EXPECT_EQ(contents(before / "scans-2026-03.csv"), wereThere) << "only read";
        EXPECT_EQ(contents(now / "scans-2026-03.csv"),
                  CSVLogger::headerData() + (lastRowCut ? rowOf(second, zone) : "") + rowOf(next, zone));
        EXPECT_EQ(countOf(log.messages("csv"), "a scan journal line names a damaged place"), 0u);
    }
}

// A CSV file a save cannot sync, or not even open, leaves the journal's line the row's only sure
// copy: its row stays owed until it is seen in its file again.
TEST(CSVRowRepair, AFailedSyncOfACSVFileKeepsItsRowsOwed) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    struct Case {
        const char* name;
        // Else the sync fails.
        bool openRefused;
        bool rowLost;
        std::string logged;
    };
    const std::string sync = "could not sync the CSV log ", open = "could not open the CSV log ";
    const std::vector<Case> cases{
        {"the sync fails, the disk lost the row", false, true, sync},
        {"the sync fails, the row reached the disk after all", false, false, sync},
        {"the file cannot be opened, the disk lost the row", true, true, open},
        {"the file cannot be opened, the row reached the disk after all", true, false, open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        const LogEntry entry = scanAt(1772702813);
        std::uint64_t before = 0;
        {
            testing::LogCapture log;
            const auto failing = [&](int fd, FileSystem& disk) {
                return c.openRefused ? disk.fdatasync(fd) : -EIO;
            };
            testing::ObeyingFileModes asTheOwner;
            AppRun run(support, zone, {}, std::nullopt, std::make_shared<testing::CSVSyncs>(failing));
            run.start();
            ASSERT_EQ(run.keep(entry, &before), CSVWriteResult::written);
            if (c.openRefused) {
                ASSERT_EQ(::chmod(file.c_str(), 0), 0);
            }
            run.save({entry});
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
            const std::vector<std::string> said = log.messages("csv");
            EXPECT_EQ(countOf(said, c.logged + file.string()), 1u);
            EXPECT_EQ(countOf(said, "could not"), 1u);
        }
        if (c.rowLost) {
            fs::resize_file(file, before);
        }
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(contents(file), CSVLogger::headerData() + rowOf(entry, zone));
    }
}

// Each sync the journal asks of a CSV file, with what the file and the owed rows held then.
class SyncRecord {
  public:
    struct Sync {
        ino_t file = 0;
        timespec modified{};
        // The owed rows held the watched entry's row.
        bool owed = false;
        bool succeeded = false;
    };

    SyncRecord(const fs::path& support, const Uuid& watched)
        : owedFile_(ScanJournal::owedRowsFile(StateStore::journalFile(support / "state.json"))),
          watched_(watched) {}

    // Fails the next `count` syncs of the file with this inode.
    void failNext(ino_t file, int count) {
        failing_ = file;
        failures_ = count;
    }
    // The disk whose CSV syncs are recorded.
    std::shared_ptr<FileSystem> disk() {
        return std::make_shared<testing::CSVSyncs>([this](int fd, FileSystem& inner) {
            struct stat info {};
            inner.fstat(fd, info);
            const bool fails = info.st_ino == failing_ && failures_ > 0;
            failures_ -= fails ? 1 : 0;
            syncs.push_back(Sync{info.st_ino, info.st_mtim, owed(), !fails});
            return fails ? -EIO : inner.fdatasync(fd);
        });
    }
    // The watched entry's row as the owed rows hold it.
    std::optional<OwedRow> owedRow() const {
        std::istringstream lines(contents(owedFile_));
        for (std::string line; std::getline(lines, line);) {
            if (const OwedRow row = StateDocument::decodeOwedRow(line); row.id == watched_) {
                return row;
            }
        }
        return std::nullopt;
    }
    bool owed() const { return owedRow().has_value(); }

    std::vector<Sync> syncs;

  private:
    fs::path owedFile_;
    Uuid watched_;
    ino_t failing_ = 0;
    int failures_ = 0;
};

ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

timespec modifiedAt(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mtim;
}

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// After a failed sync Linux may mark a file's pages clean and call the next sync a success: a
// row that reads back at its place may be in memory alone. It leaves the owed rows only once it
// was written there again and a sync after that write held.
TEST(CSVRowRepair, ARowWhoseFileFailedASyncIsLetGoOnlyOnceWrittenAgainAndSynced) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    for (const int failures : {1, 2}) {
        SCOPED_TRACE(failures == 1 ? "the sync after it was written again held" : "that sync failed too");
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path march = support / "Logs" / "scans-2026-03.csv";
        const LogEntry entry = scanAt(1772702813), april = scanAt(1772702813 + 31 * 86400);
        SyncRecord record(support, entry.id);
        {
            AppRun run(support, zone, {}, std::nullopt, record.disk());
            run.start();
            ASSERT_EQ(run.keep(entry), CSVWriteResult::written);
            record.failNext(inodeOf(march), failures);
            run.save({entry});
            ASSERT_TRUE(record.owedRow() && record.owedRow()->row.syncFailed);
            const std::string written = contents(march);
            // Set back, to show whether it is written again.
            const timespec longAgo[2]{{0, UTIME_OMIT}, {946684800, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, march.c_str(), longAgo, 0), 0);
            record.syncs.clear();
            // A row written elsewhere: the rows owed follow.
            run.keep(april);
            EXPECT_EQ(contents(march), written);
            EXPECT_FALSE(modifiedAt(march) == longAgo[1]) << "written again";
            const bool syncedAfter =
                std::any_of(record.syncs.begin(), record.syncs.end(), [&](const auto& sync) {
                    return sync.file == inodeOf(march) && !(sync.modified == longAgo[1]) && sync.succeeded &&
                           sync.owed;
                });
            EXPECT_EQ(syncedAfter, failures == 1);
            if (failures == 1) {
                EXPECT_FALSE(record.owed());
            } else {
                ASSERT_TRUE(record.owedRow() && record.owedRow()->row.syncFailed)
                    << "still owed, still marked";
            }
        }
        AppRun run(support, zone);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(contents(march), CSVLogger::headerData() + rowOf(entry, zone));
        EXPECT_FALSE(record.owed());
    }
}

// A kill leaves a row in memory alone; a start that cannot read its file keeps it owed. When a
// later start finds the row at its place, its file is synced before the row leaves the owed rows.
TEST(CSVRowRepair, ARowFoundAtItsPlaceLaterIsSyncedBeforeItIsLetGo) {
    const TimeZone zone = TimeZone::fixedOffset(3600);
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path march = support / "Logs" / "scans-2026-03.csv";
    const LogEntry entry = scanAt(1772702813);
    {
        AppRun run(support, zone);
        run.start();
        ASSERT_EQ(run.keep(entry), CSVWriteResult::written);
    }
    ASSERT_EQ(::chmod(march.c_str(), 0200), 0);
    SyncRecord record(support, entry.id);
    {
        testing::ObeyingFileModes asTheOwner;
        AppRun run(support, zone, {}, std::nullopt, record.disk());
        run.start();
        run.save({entry});
    }
    ASSERT_TRUE(record.owed());
    EXPECT_TRUE(record.syncs.empty());
    ASSERT_EQ(::chmod(march.c_str(), 0600), 0);
    AppRun run(support, zone, {}, std::nullopt, record.disk());
    run.start(AppRun::Start::repairThenSave);
    EXPECT_FALSE(record.owed());
    EXPECT_TRUE(std::any_of(record.syncs.begin(), record.syncs.end(), [&](const auto& sync) {
        return sync.file == inodeOf(march) && sync.succeeded && sync.owed;
    })) << "synced while still owed";
    EXPECT_EQ(contents(march), CSVLogger::headerData() + rowOf(entry, zone));
}

} // namespace
} // namespace vantorel
