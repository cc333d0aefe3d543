/*
 * These tests append scan entries through CSVLogger and compare the month files byte for byte with
 * what they should hold. Each append hands the row's place to a callback that journals it; the row
 * is then written on the logger's side, and its outcome arrives at a result handler. The fixture
 * joins these steps by flushing before it looks at anything. A recording journal wraps the real
 * one, so the tests can also check which rows were reported written, and where a row that was owed
 * ended up.
 */
#include "app/history/CSVLogger.h"
#include "app/history/ScanJournal.h"

#include "HistoryFixtures.h"
#include "app/runtime/SecureFile.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// Spelled out rather than taken from CSVLogger, so that a change to the columns, the byte-order
// mark or the line end shows. It is 75 bytes: 3 for the mark, 70 of text and 2 for CRLF.
const std::string header =
    "\xEF\xBB\xBFTime,Device,Device ID,Code,Type,Quantity,List,Result,Reason,Detail,App\r\n";

// Binary mode keeps CRLF and the byte-order mark as they are. A file that is not there reads as an
// empty string, which the case of a removed file relies on.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The app's scan journal, and what the logger told it.
class RecordingJournal : public CSVRowJournal {
  public:
    explicit RecordingJournal(const fs::path& file) : journal(file) {}

    // The rows are copied because a span only views the caller's storage. Like the two methods
    // below, this records the call and then passes it on, so the real journal stays in step with
    // the record.
    void place(std::span<const OwedRow> rows) override {
        moved.insert(moved.end(), rows.begin(), rows.end());
        journal.place(rows);
    }
    void rowsWritten(std::span<const Uuid> ids) override {
        written.insert(written.end(), ids.begin(), ids.end());
        journal.rowsWritten(ids);
    }
    void owe(std::span<const OwedRow> rows) override {
        owed.insert(owed.end(), rows.begin(), rows.end());
        journal.owe(rows);
    }
    // Queries and syncs go straight through: the logger acts on the real journal's answers.
    std::vector<OwedRow> owedRows() override { return journal.owedRows(); }
    bool owesRows() override { return journal.owesRows(); }
    int syncRowFile(int fd) override { return journal.syncRowFile(fd); }

    ScanJournal journal;
    std::vector<OwedRow> moved;
    std::vector<Uuid> written;
    std::vector<OwedRow> owed;
};

// Members are built in the order declared: the temporary directory comes first because the folder
// and journal paths lie in it, and the journal comes before the logger, which keeps a pointer to
// it and is destroyed first.
class CSVLoggerTest : public ::testing::Test {
  protected:
    // Neither `chosen` nor `logs` exists yet, so the first append has to make both. The fixed
    // zone, one hour ahead of UTC, makes the expected times independent of the machine's own.
    CSVLoggerTest()
        : folder_(temporary_.path() / "chosen" / "logs"), journal_(temporary_.path() / "state.journal"),
          logger_([] { return TimeZone::fixedOffset(3600); }) {
        // The handler may run on another thread than the test, hence the lock around `results_`.
        logger_.setResultHandler([this](CSVWriteResult result) {
            std::lock_guard guard(lock_);
            results_.push_back(result);
        });
        logger_.setRowJournal(&journal_);
    }

    // Appends as the app does, through the journal, remembering the places it is given, and
    // waits for the row: the outcome of its write.
    CSVWriteResult append(const LogEntry& entry, const fs::path& folder, bool journaled = true) {
        // The callback gets the row's place before the row is written, or no place when the folder
        // can never take one. Its return value tells the logger whether a journal line now stands
        // for the row.
        const CSVWriteResult placed =
            logger_.appendJournaled(entry, folder, [&](const std::optional<CSVRowPlace>& row) {
                places_.push_back(row);
                if (journaled) {
                    journal_.journal.append(entry, row);
                }
                return journaled;
            });
        // Without the flush the row might still be waiting, and `results_` could be empty or end
        // with an earlier append's outcome.
        logger_.flush();
        std::lock_guard guard(lock_);
        // An immediate `written` is not final, since the write itself can still fail; that outcome
        // comes through the handler. Any other immediate result must be the last one the handler
        // heard.
        EXPECT_TRUE(placed == CSVWriteResult::written || results_.back() == placed)
            << "the handler hears each outcome";
        return results_.back();
    }

    testing::TemporaryDirectory temporary_;
    fs::path folder_;
    RecordingJournal journal_;
    CSVLogger logger_;
    std::mutex lock_;
    std::vector<CSVWriteResult> results_;
    std::vector<std::optional<CSVRowPlace>> places_;
};

TEST_F(CSVLoggerTest, TheFirstRowOfAMonthCreatesTheFileWithItsHeaderLaterRowsAppend) {
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    LogEntry second = testing::fullEntry(testing::sampleDate + 60);
    // A cell that starts with = would run as a formula in a spreadsheet, so the expected row has
    // an apostrophe before it.
    second.code = "=SUM(A1)";
    EXPECT_EQ(append(second, folder_), CSVWriteResult::written);

    const fs::path file = folder_ / "scans-2026-03.csv";
    // The literal is split before `break` because a hex escape takes in every hex digit that
    // follows: the b would otherwise become part of \x8A.
    EXPECT_EQ(contents(file),
              header + "2026-03-05T10:26:53+01:00,Anna's phone,3fa2,4006381333931,EAN-13,1,,typed,,,\r\n"
                       "2026-03-05T10:27:53+01:00,Anna's phone,3fa2,'=SUM(A1),EAN-13,1,Stock/Front,logged,"
                       "blockedApp,line\xE2\x90\x8A"
                       "break,Text Editor\r\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The journal heard where each row went, byte for byte, before it was written.
    const std::string written = contents(file);
    ASSERT_EQ(places_.size(), 2u);
    for (const std::optional<CSVRowPlace>& place : places_) {
        ASSERT_TRUE(place);
        EXPECT_EQ(place->file, file);
        ASSERT_TRUE(place->offset);
        EXPECT_EQ(written.substr(*place->offset, place->text.size()), place->text);
    }
    // The header is not on disk when the first place is given, but the offset already counts it.
    // The first row starts at 75 and is 78 bytes long, so the second starts at 153.
    EXPECT_EQ(places_[0]->offset, header.size());
    EXPECT_EQ(places_[1]->offset, header.size() + places_[0]->text.size());
    // A chosen folder that was missing is made private.
    EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all);

    // Another month, another file.
    EXPECT_EQ(append(testing::bareEntry(testing::sampleDate + 31 * 86400), folder_), CSVWriteResult::written);
    // The sample date is 5 March; 31 days later is 5 April.
    EXPECT_TRUE(contents(folder_ / "scans-2026-04.csv").starts_with(header));
}

TEST_F(CSVLoggerTest, CellsShowHiddenCharactersAndFallBackForUnknownTypes) {
    // `column` counts from 0 in header order: 0 is Time, 1 Device, 2 Device ID, 3 Code and 4 Type.
    struct Case {
        const char* name;
        std::function<void(LogEntry&)> change;
        std::size_t column;
        std::string cell;
        TimeZone zone = TimeZone::fixedOffset(3600);
    };
    // Tab and CR turn into their control picture symbols; the other hidden characters here become
    // their code point in angle brackets. For the time with an offset, -19800 seconds is -05:30,
    // which takes 09:26:53Z to 03:56:53.
    const std::vector<Case> cases{
        {"tab and CR in the code", [](LogEntry& e) { e.code = "A\tB\rC"; }, 3, "A\u2409B\u240DC"},
        {"private use", [](LogEntry& e) { e.code = "\uE000"; }, 3, "\u27E8U+E000\u27E9"},
        {"zero-width space in a device name", [](LogEntry& e) { e.deviceName = "a\u200Bb"; }, 1,
         "a\u27E8U+200B\u27E9b"},
        {"known symbology", [](LogEntry& e) { e.symbology = "qr"; }, 4, "QR Code"},
        {"unknown symbology as stored, made visible", [](LogEntry& e) { e.symbology = "future\u200B"; }, 4,
         "future\u27E8U+200B\u27E9"},
        {"device id cut to four characters", [](LogEntry& e) { e.deviceId = "3fa2c19e0b7d4411"; }, 2, "3fa2"},
        {"short device id", [](LogEntry& e) { e.deviceId = "ab"; }, 2, "ab"},
        {"time with its offset", [](LogEntry&) {}, 0, "2026-03-05T03:56:53-05:30",
         TimeZone::fixedOffset(-19800)},
        {"UTC is Z", [](LogEntry&) {}, 0, "2026-03-05T09:26:53Z", TimeZone::utc()},
    };
    for (const Case& c : cases) {
        LogEntry entry = testing::bareEntry();
        c.change(entry);
        const CSV::Row row = CSVLogger::row(entry, c.zone);
        // An assertion, not an expectation, since the next line indexes the row.
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[c.column], c.cell) << c.name;
    }
}

TEST_F(CSVLoggerTest, FileNameFollowsTheMonthInTheZone) {
    // 1774999800 is 2026-03-31T23:30:00Z.
    EXPECT_EQ(CSVLogger::fileName(1774999800, TimeZone::utc()), "scans-2026-03.csv");
    // One hour ahead it is already 00:30 on 1 April, so the same instant belongs to another file.
    EXPECT_EQ(CSVLogger::fileName(1774999800, TimeZone::fixedOffset(3600)), "scans-2026-04.csv");
    // A time beyond any calendar date still gives a usable, fixed name.
    EXPECT_EQ(CSVLogger::fileName(1e300, TimeZone::utc()), "scans-0000-00.csv");
}

TEST_F(CSVLoggerTest, ExportIsOneDocumentWithTheHeaderFirst) {
    // With no entries the export is still a valid document: the header alone.
    EXPECT_EQ(CSVLogger::exportData({}, TimeZone::utc()), header);
    const std::vector<LogEntry> entries{testing::bareEntry(), testing::fullEntry()};
    const std::string document = CSVLogger::exportData(entries, TimeZone::utc());
    EXPECT_EQ(document, header +
                            CSV::line(CSVLogger::row(entries[0], TimeZone::utc()), CSVLogger::options()) +
                            CSV::line(CSVLogger::row(entries[1], TimeZone::utc()), CSVLogger::options()));
}

TEST_F(CSVLoggerTest, UnsafeFilesAreRefusedAndBadFoldersFail) {
    testing::LogCapture log;
    fs::create_directories(folder_);
    const fs::path target = temporary_.path() / "target.txt";
    std::ofstream(target) << "keep";
    // Following the link would append to a file outside the CSV folder; the target's unchanged
    // bytes show that it was not followed.
    fs::create_symlink(target, folder_ / "scans-2026-03.csv");
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::refusedUnsafeFile);
    EXPECT_EQ(contents(target), "keep");
    EXPECT_TRUE(log.contains("csv", "refused to append to the CSV log: the file is a symbolic link"));

    // A file where the chosen folder should be: it cannot be made.
    const fs::path blocked = temporary_.path() / "blocked";
    std::ofstream(blocked) << "x";
    EXPECT_EQ(append(testing::bareEntry(), blocked / "logs"), CSVWriteResult::failed);
    EXPECT_TRUE(log.contains("csv", "could not append to the CSV log: Not a directory (code 20)"));

    EXPECT_EQ(append(testing::bareEntry(), "relative/logs"), CSVWriteResult::failed);
    EXPECT_TRUE(log.contains("csv",
                             "could not append to the CSV log: the CSV folder is not an absolute path: "
                             "relative/logs (code 22)"));
    // A relative path must not be resolved against the working directory, so nothing may appear
    // there.
    EXPECT_FALSE(fs::exists("relative"));
    // A row refused is owed without a place, to be written once the folder takes rows again; a
    // relative folder never takes any.
    const std::string row =
        CSV::line(CSVLogger::row(testing::bareEntry(), TimeZone::fixedOffset(3600)), CSVLogger::options());
    // The first two places name the file and hold the row's text but no offset, which is enough to
    // write the row later. The relative folder yields no place at all.
    EXPECT_EQ(places_,
              (std::vector<std::optional<CSVRowPlace>>{
                  CSVRowPlace{folder_ / "scans-2026-03.csv", std::nullopt, row, std::nullopt},
                  CSVRowPlace{blocked / "logs" / "scans-2026-03.csv", std::nullopt, row, std::nullopt},
                  std::nullopt}));
}

TEST_F(CSVLoggerTest, ARowThatCouldNotBeWrittenIsWrittenOnceTheFolderTakesRowsAgain) {
    // The same scan twice in one second: the row already there is the other entry's.
    LogEntry first = testing::bareEntry(), again = testing::bareEntry(), next = testing::fullEntry();
    // The CSV has no column for the entry's id, so both scans give the same text; only the id
    // tells the journal which of them is still owed.
    again.id = Uuid::random();
    next.id = Uuid::random();
    // Older rows make the file larger than the journal, which the full disk must spare.
    const fs::path file = folder_ / "scans-2026-03.csv";
    fs::create_directories(folder_);
    std::string older = header;
    // 2000 lines of 7 bytes after the 75-byte header make 14,075 bytes.
    for (int i = 0; i < 2000; ++i) {
        older += "older\r\n";
    }
    std::ofstream(file, std::ios::binary) << older;
    EXPECT_EQ(append(first, folder_), CSVWriteResult::written);
    const std::string before = contents(file);
    const std::string firstRow = before.substr(older.size());
    {
        // A full disk: no partial row, and the line still owes it.
        testing::FileSizeLimit limit(before.size() + 10);
        // The limit leaves room for 10 of the row's 78 bytes, so a plain write would end in the
        // middle of the row. The check below shows that those bytes do not stay.
        EXPECT_EQ(append(again, folder_), CSVWriteResult::failed);
    }
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(journal_.written, std::vector<Uuid>{first.id});
    EXPECT_EQ(append(next, folder_), CSVWriteResult::written);
    const std::string nextRow =
        CSV::line(CSVLogger::row(next, TimeZone::fixedOffset(3600)), CSVLogger::options());
    // The new row goes first and the owed one after it, so a row that had to wait stands out of
    // scan order.
    EXPECT_EQ(contents(file), before + nextRow + firstRow);
    EXPECT_EQ(journal_.written, (std::vector<Uuid>{first.id, next.id, again.id}));
    // The journal heard where the owed row went before it went there.
    ASSERT_EQ(journal_.moved.size(), 1u);
    EXPECT_EQ(journal_.moved[0].id, again.id);
    // Reading from the new offset to the end of the file gives exactly one row: the place is right
    // and nothing follows it.
    EXPECT_EQ(contents(file).substr(*journal_.moved[0].row.offset), firstRow);
}

TEST_F(CSVLoggerTest, RowsLandInTheFileThatHasTheNameAfterTheLineTheyFollow) {
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    const fs::path file = folder_ / "scans-2026-03.csv";
    // Each case appends the same bare entry, so this one text serves as the expected row
    // throughout.
    const std::string row = contents(file).substr(header.size());
    struct Case {
        const char* name;
        // What a person does to the file while the app runs.
        std::function<void()> change;
        // What the file holds after the next row, from what it held before.
        std::function<std::string(const std::string&)> expected;
    };
    // Removing before writing puts a different file under the same name, as an editor's save can
    // do; writing in place would keep the old file and test less. Empty bytes leave the name
    // without a file.
    const auto replace = [&](const std::string& bytes) {
        fs::remove(file);
        if (!bytes.empty()) {
            std::ofstream(file, std::ios::binary) << bytes;
        }
    };
    // The cases run in order on one file, each starting from what the one before left. In the
    // first, `half` has no line end, so CRLF is added before the row; the existing LF line end is
    // left alone. The third starts from the header and one row, left by the second.
    const std::vector<Case> cases{
        {"an editor's save: LF line ends, a torn last line", [&] { replace(header + "kept\nhalf"); },
         [&](const std::string&) { return header + "kept\nhalf\r\n" + row; }},
        {"removed", [&] { replace(""); }, [&](const std::string&) { return header + row; }},
        {"the same file, a row added by another program",
         [&] { std::ofstream(file, std::ios::binary | std::ios::app) << "added\r\n"; },
         [&](const std::string& old) { return old + row; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Read after the change, since the expected content builds on what the person left and not
        // on what the app last wrote.
        const std::string old = contents(file);
        // Both records are cleared so that the place checked below comes from this case's append
        // and not from an earlier one.
        places_.clear();
        journal_.moved.clear();
        EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
        const std::string now = contents(file);
        EXPECT_EQ(now, c.expected(old));
        // The journal holds where the row is.
        const CSVRowPlace& place = journal_.moved.empty() ? *places_.at(0) : journal_.moved.back().row;
        // If the logger had to move the row, the last place it told the journal counts; otherwise
        // the one given at the append does.
        EXPECT_EQ(now.substr(*place.offset), row);
    }
}

// While rows are owed, each outcome says so, even that of a new row written to another file: the
// Log settings keep saying the CSV log is not written.
TEST_F(CSVLoggerTest, RowsStillOwedKeepTheFailureReported) {
    fs::create_directories(folder_);
    const fs::path target = temporary_.path() / "target.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, folder_ / "scans-2026-03.csv");
    const double april = testing::sampleDate + 31 * 86400;
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::refusedUnsafeFile);
    LogEntry next = testing::bareEntry(april);
    next.id = Uuid::random();
    EXPECT_EQ(append(next, folder_), CSVWriteResult::refusedUnsafeFile) << "March's row is still owed";
    // The reported refusal concerns March only: April's row did reach its file.
    EXPECT_EQ(contents(folder_ / "scans-2026-04.csv"),
              header + CSV::line(CSVLogger::row(next, TimeZone::fixedOffset(3600)), CSVLogger::options()));
    EXPECT_EQ(contents(target), "keep");
}

// A CSV folder removed while the app runs is made again for the next row.
TEST_F(CSVLoggerTest, ACSVFolderRemovedWhileTheAppRunsIsMadeAgain) {
    const fs::path file = folder_ / "scans-2026-03.csv";
    const TimeZone zone = TimeZone::fixedOffset(3600);
    std::string expected = header;
    for (int i = 0; i < 3; ++i) {
        LogEntry entry = testing::bareEntry(testing::sampleDate + i);
        entry.id = Uuid::random();
        if (i > 0) {
            // The rows lost with the folder are not written again. They were already reported
            // written, so the new file holds the header and the current row, and `expected` starts
            // over.
            fs::remove_all(folder_);
            expected = header;
        }
        EXPECT_EQ(append(entry, folder_), CSVWriteResult::written) << i;
        expected += CSV::line(CSVLogger::row(entry, zone), CSVLogger::options());
        EXPECT_EQ(contents(file), expected) << i;
    }
    // Rows deleted after they were written do not count as owed.
    EXPECT_EQ(journal_.journal.owedRows(), std::vector<OwedRow>{});
}

// Rows placed together are written together, and each append still hears its own outcome.
TEST_F(CSVLoggerTest, EachAppendOfABatchHearsItsOwnOutcome) {
    // The fixture's `append` flushes after each row and would keep the rows from waiting together,
    // so the logger is called directly and flushed once at the end.
    for (int i = 0; i < 3; ++i) {
        LogEntry entry = testing::bareEntry(testing::sampleDate + i);
        entry.id = Uuid::random();
        logger_.appendJournaled(entry, folder_, [&](const std::optional<CSVRowPlace>& row) {
            journal_.journal.append(entry, row);
            return true;
        });
    }
    logger_.flush();
    std::lock_guard guard(lock_);
    // Three appends give three outcomes, even if the rows went out in a single write.
    EXPECT_EQ(results_, std::vector<CSVWriteResult>(3, CSVWriteResult::written));
    EXPECT_EQ(journal_.written.size(), 3u);
}

TEST_F(CSVLoggerTest, ARowWhoseLineCouldNotBeJournaledIsStillWritten) {
    EXPECT_EQ(append(testing::bareEntry(), folder_, false), CSVWriteResult::written);
    // The size leaves room for the header and one row, so the row was written once and nothing
    // else was added.
    EXPECT_EQ(contents(folder_ / "scans-2026-03.csv").size(), header.size() + places_.at(0)->text.size());
    EXPECT_TRUE(journal_.written.empty()) << "no line to let go";
}

TEST_F(CSVLoggerTest, AFileAKillLeftEmptyGetsItsHeader) {
    fs::create_directories(folder_);
    // Closing at once leaves a file of zero bytes. It exists, so the header has to depend on the
    // file being empty and not on its being new.
    std::ofstream(folder_ / "scans-2026-03.csv").close();
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    EXPECT_TRUE(contents(folder_ / "scans-2026-03.csv").starts_with(header));
    // The place was given while the file was still empty, yet it already allows for the header to
    // come.
    EXPECT_EQ(places_.at(0)->offset, header.size());
}

TEST(CSVLoggerFolder, AnEmptySettingMeansTheDefaultLogsFolder) {
    EXPECT_EQ(CSVLogger::folderFor(std::nullopt), SecureFile::defaultCSVDirectory());
    EXPECT_EQ(CSVLogger::folderFor(std::string()), SecureFile::defaultCSVDirectory());
    // A folder that is set is used as given, with nothing appended to it.
    EXPECT_EQ(CSVLogger::folderFor(std::string("/srv/scans")), fs::path("/srv/scans"));
}

} // namespace
} // namespace vantorel
