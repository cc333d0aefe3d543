#include "app/history/ScanJournal.h"

#include "AppRun.h"
#include "ForwardingFileSystem.h"
#include "HistoryFixtures.h"
#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"
#include "core/base/TimeZone.h"
#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::AppRun;
using testing::contents;
using testing::rowOf;
using testing::scanAt;

const TimeZone zone = TimeZone::fixedOffset(3600);

// The entries whose lines `journal` holds, in order.
std::vector<Uuid> journaledIds(const fs::path& journal) {
    std::vector<Uuid> ids;
    std::istringstream lines(contents(journal));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            ids.push_back(StateDocument::decodeJournalLine(line).entry.id);
        }
    }
    return ids;
}

// The rows of a month's file after its header, sorted.
std::vector<std::string> sortedRows(const fs::path& file) {
    const std::string bytes = contents(file);
    std::vector<std::string> rows;
    for (std::size_t start = CSVLogger::headerData().size(); start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        rows.push_back(bytes.substr(start, end - start + 1));
        start = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> sortedRowsOf(const std::vector<LogEntry>& entries) {
    std::vector<std::string> rows;
    for (const LogEntry& entry : entries) {
        rows.push_back(rowOf(entry, zone));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A row written while a save syncs its file may have missed that sync: its line stays until a
// later save has synced the file again.
TEST(ScanJournal, ARowWrittenWhileASaveSyncsItsFileKeepsItsLineUntilALaterSave) {
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path journal = StateStore::journalFile(support / "state.json");
    AppRun* app = nullptr;
    std::promise<void> syncing;
    bool released = false;
    int syncs = 0;
    const auto sync = [&](int fd, FileSystem& disk) {
        if (++syncs == 1) {
            // The row waiting is written while the save syncs.
            released = true;
            syncing.set_value();
            app->logger().flush();
        }
        return disk.fdatasync(fd);
    };
    AppRun run(support, zone, {}, std::nullopt, std::make_shared<testing::CSVSyncs>(sync));
    app = &run;
    run.start();
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814);
    ASSERT_EQ(run.keep(first), CSVWriteResult::written);
    // The second row waits on the logger's queue until the save's sync has begun.
    run.logger().queue().async([waiting = syncing.get_future().share()] { waiting.wait(); });
    ASSERT_EQ(run.place(second), CSVWriteResult::written);
    run.save({first, second});
    if (!released) {
        syncing.set_value();
    }
    ASSERT_EQ(syncs, 1);
    EXPECT_EQ(journaledIds(journal), std::vector<Uuid>{second.id}) << "not synced: the line stays";
    run.save({first, second});
    EXPECT_EQ(syncs, 2) << "synced before its line goes";
    EXPECT_EQ(contents(journal), "");
}

// Runs `whileRewriting` once, as the owed rows' file is next replaced or emptied.
class OwedRowsRewrites final : public testing::ForwardingFileSystem {
  public:
    std::function<void()> whileRewriting;

    int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                 unsigned flags) override {
        rewriting(to);
        return ForwardingFileSystem::renameat(fromFolder, from, toFolder, to, flags);
    }
    int ftruncate(int fd, off_t length) override {
        rewriting(pathOf(fd));
        return ForwardingFileSystem::ftruncate(fd, length);
    }

  private:
    void rewriting(const std::string& path) {
        if (whileRewriting && std::filesystem::path(path).filename() == "csv.owed") {
            std::exchange(whileRewriting, nullptr)();
        }
    }
};

// A scan's journal line never waits for the owed rows, however many, to be rewritten.
TEST(ScanJournal, AnAppendDoesNotWaitForTheOwedRowsToBeRewritten) {
    const fs::path csv = "/srv/scans/scans-2026-03.csv";
    const auto owedRow = [&](const LogEntry& entry) {
        return CSVRowPlace{csv, std::nullopt, rowOf(entry, zone), std::nullopt};
    };
    struct Case {
        const char* name;
        std::function<void(ScanJournal& journal, const OwedRow& owed)> rewrite;
    };
    const std::vector<Case> cases{
        {"a row owed is written",
         [](ScanJournal& journal, const OwedRow& owed) {
             journal.rowsWritten({&owed.id, 1});
         }},
        {"more is known of a row still owed",
         [](ScanJournal& journal, OwedRow owed) {
             owed.lookFirst = true;
             journal.owe({&owed, 1});
         }},
        {"a row owed is given its place",
         [](ScanJournal& journal, OwedRow owed) {
             owed.row.offset = 100;
             journal.place({&owed, 1});
         }},
        {"a save past the bound",
         [&](ScanJournal& journal, const OwedRow&) {
             const LogEntry next = scanAt(1772702815);
             journal.append(next, owedRow(next));
             journal.settle(std::vector<Uuid>{next.id});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        std::future<void> appended;
        bool answered = false;
        const auto disk = std::make_shared<OwedRowsRewrites>();
        ScanJournal journal(temporary.path() / "state.journal", ScanJournal::Options{1}, disk);
        journal.recover();
        const LogEntry saved = scanAt(1772702813);
        journal.append(saved, owedRow(saved));
        journal.settle(std::vector<Uuid>{saved.id});
        const std::vector<OwedRow> owed = journal.owedRows();
        ASSERT_EQ(owed.size(), 1u);
        disk->whileRewriting = [&] {
            appended = std::async(std::launch::async, [&] { journal.append(scanAt(1772702814)); });
            answered = appended.wait_for(5s) == std::future_status::ready;
        };
        c.rewrite(journal, owed[0]);
        EXPECT_FALSE(disk->whileRewriting) << "the owed rows were rewritten";
        EXPECT_TRUE(answered) << "the scan's line waited for the owed rows";
        if (appended.valid()) {
            appended.get();
        }
    }
}

// The journal or the owed rows, unreadable at a start, are never emptied: the file is set aside,
// said so, and read again at a later start. Nothing it holds is lost, nothing comes twice.
TEST(ScanJournal, AFileThatCannotBeReadAtAStartLosesNothingOnceItCanBe) {
    struct Case {
        const char* name;
        const char* file;
        // The folder takes no new name while the file is read: it cannot be set aside.
        bool folderLocked;
    };
    const std::vector<Case> cases{
        {"the journal", "state.journal", false},
        {"the owed rows", "csv.owed", false},
        {"the journal, where it cannot be set aside", "state.journal", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path logs = support / "Logs";
        fs::create_directories(support);
        // Rows are owed: the CSV folder cannot be made.
        std::ofstream(logs) << "a file where the CSV folder goes";
        const std::vector<LogEntry> kept{scanAt(1772702813), scanAt(1772702814), scanAt(1772702815),
                                         scanAt(1772702816)};
        {
            AppRun run(support, zone);
            run.start();
            EXPECT_NE(run.keep(kept[0]), CSVWriteResult::written);
            run.save({kept[0]});                                   // its row: owed, beside the journal
            EXPECT_NE(run.keep(kept[1]), CSVWriteResult::written); // in the journal, then a kill
        }
        ASSERT_EQ(::chmod((support / c.file).c_str(), 0200), 0);
        if (c.folderLocked) {
            ASSERT_EQ(::chmod(support.c_str(), 0500), 0);
        }
        std::vector<LogEntry> expected{kept[0], kept[1], kept[2]};
        {
            testing::LogCapture log;
            testing::ObeyingFileModes asTheOwner;
            AppRun run(support, zone);
            run.start();
            const std::vector<std::string> said = log.messages("persistence");
            EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                    [&](const std::string& message) {
                                        return message.starts_with(std::string("could not read ") + c.file +
                                                                   ": Permission denied (code 13)");
                                    }),
                      1);
            EXPECT_NE(run.keep(kept[2]), CSVWriteResult::written);
            std::vector<LogEntry> history(run.loaded().log.rbegin(), run.loaded().log.rend());
            history.push_back(kept[2]);
            run.save(history);
            if (!c.folderLocked) {
                fs::remove(logs); // the CSV folder takes rows again
                EXPECT_EQ(run.keep(kept[3]), CSVWriteResult::written);
                history.push_back(kept[3]);
                run.save(history);
                expected.push_back(kept[3]);
            }
        }
        // The person gives the files back.
        ASSERT_EQ(::chmod(support.c_str(), 0700), 0);
        for (const auto& item : fs::directory_iterator(support)) {
            if (item.is_regular_file()) {
                ASSERT_EQ(::chmod(item.path().c_str(), 0600), 0);
            }
        }
        if (fs::is_regular_file(logs)) {
            fs::remove(logs);
        }
        for (int start = 0; start < 2; ++start) {
            AppRun run(support, zone);
            run.start(AppRun::Start::repairThenSave);
            for (const LogEntry& entry : expected) {
                EXPECT_EQ(std::count_if(run.loaded().log.begin(), run.loaded().log.end(),
                                        [&](const LogEntry& logged) { return logged.id == entry.id; }),
                          1)
                    << "start " << start << ", entry " << entry.date;
            }
            EXPECT_EQ(sortedRows(logs / "scans-2026-03.csv"), sortedRowsOf(expected)) << "start " << start;
        }
        for (const auto& item : fs::directory_iterator(support)) {
            EXPECT_EQ(item.path().filename().string().find(".unread-"), std::string::npos) << item.path();
        }
    }
}

// A copy set aside unread that stays unreadable: the starts after it, each after a kill with a
// line and a row owed, keep their lines in one copy beside it, not one more each; once the
// copy can be read, every entry is in the history once and every row in the CSV log once.
TEST(ScanJournal, ACopyThatStaysUnreadableMakesNoNewCopyAtEachStart) {
    testing::LogCapture quiet; // the copy that cannot be read is logged
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans";
    disk->makeDirectories("/home/u", 0755);
    disk->writeFile(logs, "a file where the CSV folder goes"); // rows are owed
    // The marks of the copies, of either file.
    const auto copies = [&] {
        std::set<std::string> marks;
        for (const std::string& path : disk->tree(support)) {
            if (const std::size_t at = path.find(".unread-"); at != std::string::npos) {
                marks.insert(path.substr(at));
            }
        }
        return marks;
    };
    std::vector<LogEntry> kept;
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        if (start == 1) {
            ASSERT_EQ(copies().size(), 0u);
            ASSERT_EQ(disk->rename(support + "/state.journal", support + "/state.journal.unread-1"), 0);
            disk->setMode(support + "/state.journal.unread-1", 0);
        }
        AppRun run(support, zone, {}, logs, disk);
        run.start();
        kept.push_back(scanAt(1772702813 + start));
        EXPECT_NE(run.keep(kept.back()), CSVWriteResult::written);
        std::vector<LogEntry> history(run.loaded().log.rbegin(), run.loaded().log.rend());
        history.push_back(kept.back());
        run.save(history); // its row owed beside the journal
        kept.push_back(scanAt(1772702900 + start));
        EXPECT_NE(run.keep(kept.back()), CSVWriteResult::written); // its line left by a kill
        if (start >= 2) {
            EXPECT_LE(copies().size(), 2u);
        }
    }
    disk->setMode(support + "/state.journal.unread-1", 0600);
    disk->remove(logs);
    {
        // Folded back, the copies are gone for good: a power cut right after brings none back.
        ScanJournal journal(support + "/state.journal", {}, disk);
        journal.recover();
        const auto after = disk->afterPowerCut();
        for (const std::string& path : after->tree(support)) {
            EXPECT_EQ(path.find(".unread-"), std::string::npos) << path;
        }
    }
    AppRun run(support, zone, {}, logs, disk);
    run.start(AppRun::Start::repairThenSave);
    for (const LogEntry& entry : kept) {
        EXPECT_EQ(std::count_if(run.loaded().log.begin(), run.loaded().log.end(),
                                [&](const LogEntry& logged) { return logged.id == entry.id; }),
                  1)
            << entry.date;
    }
    std::vector<std::string> rows;
    const std::string bytes = disk->contents(logs + "/scans-2026-03.csv").value_or("");
    for (std::size_t start = CSVLogger::headerData().size(); start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        rows.push_back(bytes.substr(start, end - start + 1));
        start = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, sortedRowsOf(kept));
    EXPECT_EQ(copies(), std::set<std::string>());
}

// A month's new file whose name its folder cannot sync may be gone after a power cut, its row
// with it: the row stays owed until a sync of the folder holds.
TEST(ScanJournal, TheRowOfANewFileWhoseFolderCannotBeSyncedStaysOwed) {
    using Call = testing::SimulatedFileSystem::Call;
    using Fault = testing::SimulatedFileSystem::Fault;
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans", march = logs + "/scans-2026-03.csv";
    disk->makeDirectories(logs, 0755);
    disk->inject(Fault{Call::fsync, logs, EIO, 0, true});
    const LogEntry entry = scanAt(1772702813);
    {
        testing::LogCapture log;
        AppRun run(support, zone, {}, logs, disk);
        run.start();
        EXPECT_EQ(run.keep(entry), CSVWriteResult::written);
        run.save({entry});
        EXPECT_TRUE(log.contains("csv", "could not sync the CSV folder " + logs +
                                            ": Input/output error (code 5), keeping its rows owed until they "
                                            "are seen there again"));
    }
    const std::shared_ptr<testing::SimulatedFileSystem> after = disk->afterPowerCut();
    ASSERT_FALSE(after->present(march));
    AppRun run(support, zone, {}, logs, after);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(after->contents(march), CSVLogger::headerData() + rowOf(entry, zone));
}

// An editor that saves what it showed before a row came puts a file without the row in its
// place: the save keeps the row owed, and it follows after what the person saved.
TEST(ScanJournal, ARowAnEditorsSaveLeftOutIsWrittenAgain) {
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans", march = logs + "/scans-2026-03.csv";
    disk->makeDirectories(logs, 0755);
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814);
    std::string saved;
    {
        testing::LogCapture log;
        AppRun run(support, zone, {}, logs, disk);
        run.start();
        EXPECT_EQ(run.keep(first), CSVWriteResult::written);
        run.save({first});
        saved = disk->contents(march).value_or("") + "checked,,,,,,,,,,\r\n";
        EXPECT_EQ(run.keep(second), CSVWriteResult::written);
        disk->writeFile(march, saved);
        run.save({first, second});
        EXPECT_TRUE(log.contains("csv", "the CSV log " + march +
                                            " was saved by another program after 1 row was written to it: "
                                            "the row is looked for there, and written again if missing"));
    }
    AppRun run(support, zone, {}, logs, disk);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(disk->contents(march), saved + rowOf(second, zone));
}

// An editor's save renames a new file over the month's while one of our syncs of it runs: what
// was synced is the file replaced. The row stays owed, and follows the person's lines.
TEST(ScanJournal, ARowWhoseFileAnEditorReplacedDuringItsSyncIsWrittenAgain) {
    struct Case {
        const char* name;
        // Else during a save's sync.
        bool duringTheStartsRepair;
    };
    for (const Case& c : {Case{"during a save's sync", false}, Case{"during the start's repair", true}}) {
        SCOPED_TRACE(c.name);
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        const std::string support = "/home/u/app", logs = "/home/u/Scans",
                          march = logs + "/scans-2026-03.csv";
        disk->makeDirectories(logs, 0755);
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814);
        std::string saved;
        bool editing = false;
        const auto editorSaves = std::make_shared<testing::CSVSyncs>(
            [&](int fd, FileSystem& inner) {
                if (std::exchange(editing, false)) {
                    disk->writeFile(logs + "/.scans-2026-03.csv.swp", saved);
                    EXPECT_EQ(inner.rename(logs + "/.scans-2026-03.csv.swp", march), 0);
                }
                return inner.fdatasync(fd);
            },
            disk);
        {
            AppRun run(support, zone, {}, logs, editorSaves);
            run.start();
            EXPECT_EQ(run.keep(first), CSVWriteResult::written);
            run.save({first});
            saved = disk->contents(march).value_or("") + "checked,,,,,,,,,,\r\n";
            EXPECT_EQ(run.keep(second), CSVWriteResult::written);
            if (!c.duringTheStartsRepair) {
                editing = true;
                run.save({first, second});
                EXPECT_FALSE(editing);
            }
        }
        if (c.duringTheStartsRepair) {
            AppRun run(support, zone, {}, logs, editorSaves);
            editing = true;
            run.start(AppRun::Start::repairThenSave);
            EXPECT_FALSE(editing);
        }
        AppRun run(support, zone, {}, logs, disk);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(disk->contents(march), saved + rowOf(second, zone));
    }
}

// Rows written to a month's file that a person then moves away stay there, once, and the next
// scans start a new file of that name; a file deleted takes its rows with it.
TEST(ScanJournal, RowsOfAFileMovedAwayOrDeletedAreNotWrittenAgain) {
    struct Case {
        const char* name;
        bool moved;
        // A row of another month comes between: the next row of this month makes a new file at
        // the name without ever looking for the old one.
        bool otherMonthBetween;
    };
    for (const Case& c : {Case{"moved to an archive", true, false}, Case{"deleted", false, false},
                          Case{"moved, then another month's row", true, true},
                          Case{"deleted, then another month's row", false, true}}) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path march = support / "Logs" / "scans-2026-03.csv";
        const fs::path april = support / "Logs" / "scans-2026-04.csv";
        const fs::path archived = temporary.path() / "archive" / "scans-2026-03.csv";
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), third = scanAt(1772702815);
        const LogEntry other = scanAt(1772702815 + 31 * 86400);
        for (int start = 0; start < 2; ++start) {
            AppRun run(support, zone);
            run.start(AppRun::Start::repairThenSave);
            if (start == 0) {
                EXPECT_EQ(run.keep(first), CSVWriteResult::written);
                EXPECT_EQ(run.keep(second), CSVWriteResult::written);
                if (c.moved) {
                    fs::create_directories(archived.parent_path());
                    fs::rename(march, archived);
                } else {
                    fs::remove(march);
                }
                if (c.otherMonthBetween) {
                    EXPECT_EQ(run.keep(other), CSVWriteResult::written);
                }
                EXPECT_EQ(run.keep(third), CSVWriteResult::written);
                run.save(c.otherMonthBetween ? std::vector{first, second, other, third}
                                             : std::vector{first, second, third});
            }
            SCOPED_TRACE("start " + std::to_string(start));
            EXPECT_EQ(contents(march), CSVLogger::headerData() + rowOf(third, zone));
            if (c.moved) {
                EXPECT_EQ(contents(archived),
                          CSVLogger::headerData() + rowOf(first, zone) + rowOf(second, zone));
            }
            if (c.otherMonthBetween) {
                EXPECT_EQ(contents(april), CSVLogger::headerData() + rowOf(other, zone));
            }
            EXPECT_EQ(contents(StateStore::journalFile(support / "state.json")), "");
        }
    }
}

// The repair may be the one to make the new file at the name: a row whose write had failed is
// written there once a row of another month goes through.
TEST(ScanJournal, RowsOfAFileMovedAwayStayThereWhenTheRepairMakesTheNewFile) {
    using Fault = testing::SimulatedFileSystem::Fault;
    testing::LogCapture quiet; // the failed write is logged
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans";
    const std::string march = logs + "/scans-2026-03.csv", archived = "/home/u/archive/scans-2026-03.csv";
    disk->makeDirectories(logs, 0755);
    disk->makeDirectories("/home/u/archive", 0755);
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), refused = scanAt(1772702815);
    const LogEntry other = scanAt(1772702816 + 31 * 86400);
    for (int start = 0; start < 2; ++start) {
        AppRun run(support, zone, {}, logs, disk);
        run.start(AppRun::Start::repairThenSave);
        if (start == 0) {
            EXPECT_EQ(run.keep(first), CSVWriteResult::written);
            EXPECT_EQ(run.keep(second), CSVWriteResult::written);
            disk->inject(Fault{testing::SimulatedFileSystem::Call::write, "scans-2026-03.csv", ENOSPC});
            EXPECT_NE(run.keep(refused), CSVWriteResult::written);
            disk->clearFaults();
            ASSERT_EQ(disk->rename(march, archived), 0);
            EXPECT_EQ(run.keep(other), CSVWriteResult::written);
            run.save({first, second, refused, other});
        }
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_EQ(disk->contents(march), CSVLogger::headerData() + rowOf(refused, zone));
        EXPECT_EQ(disk->contents(archived),
                  CSVLogger::headerData() + rowOf(first, zone) + rowOf(second, zone));
    }
}

// The sync of a file moved away fails: its rows may be in memory alone. While the app holds the
// file they went to, it writes them again there at a later save, never at the name, where a new
// file of later rows stands; a power cut after that save finds each row once.
TEST(ScanJournal, RowsOfAFileMovedAwayWhoseSyncFailedAreWrittenAgainThereNotAtTheName) {
    using Call = testing::SimulatedFileSystem::Call;
    struct Case {
        const char* name;
        // The disk fails the write again too, once the file was cut back to where the rows began.
        bool writeAgainFails;
    };
    for (const Case& c : {Case{"written again at once", false}, Case{"the write again failing once", true}}) {
        SCOPED_TRACE(c.name);
        testing::LogCapture quiet; // the failed sync is logged
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        const std::string support = "/home/u/app", logs = "/home/u/Scans";
        const std::string march = logs + "/scans-2026-03.csv", archived = "/home/u/archive/scans-2026-03.csv";
        disk->makeDirectories(logs, 0755);
        disk->makeDirectories("/home/u/archive", 0755);
        const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), third = scanAt(1772702815),
                       fourth = scanAt(1772702816);
        {
            AppRun run(support, zone, {}, logs, disk);
            run.start(AppRun::Start::repairThenSave);
            EXPECT_EQ(run.keep(first), CSVWriteResult::written);
            EXPECT_EQ(run.keep(second), CSVWriteResult::written);
            ASSERT_EQ(disk->rename(march, archived), 0);
            ASSERT_EQ(disk->syncDirectory("/home/u/archive"), 0);
            ASSERT_EQ(disk->syncDirectory(logs), 0);
            EXPECT_EQ(run.keep(third), CSVWriteResult::written);
            // The first sync of the save is the moved file's, through the descriptor it was written with.
            disk->inject({Call::fdatasync, march, EIO});
            run.save({first, second, third});
            disk->clearFaults();
            EXPECT_EQ(run.keep(fourth), CSVWriteResult::written);
            if (c.writeAgainFails) {
                disk->inject({Call::write, march, EIO});
                run.save({first, second, third, fourth});
                disk->clearFaults();
            }
            run.save({first, second, third, fourth});
            disk = disk->afterPowerCut();
        }
        AppRun run(support, zone, {}, logs, disk);
        run.start(AppRun::Start::repairThenSave);
        EXPECT_EQ(disk->contents(march), CSVLogger::headerData() + rowOf(third, zone) + rowOf(fourth, zone));
        const std::string moved = disk->contents(archived).value_or("");
        EXPECT_TRUE(moved.ends_with(rowOf(first, zone) + rowOf(second, zone))) << moved;
    }
}

// An editor's save shifts the rows (a line put in after the header) and the person renames the
// file soon after, before or after a row went to the editor's file: the rows written before the
// save are in that file, found there by the save that follows, and never written again at the name.
TEST(ScanJournal, RowsOfAFileAnEditorReplacedThenRenamedAreNotWrittenAgain) {
    struct Case {
        const char* name;
        // A row is written to the editor's file before the save.
        bool rowInTheEditorsFile;
    };
    for (const Case& c : {Case{"renamed before another row", false},
                          Case{"a row written to the editor's file first", true}}) {
        SCOPED_TRACE(c.name);
        testing::LogCapture quiet;
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        const std::string support = "/home/u/app", logs = "/home/u/Scans";
        const std::string march = logs + "/scans-2026-03.csv", renamed = logs + "/scans-2026-03 checked.csv";
        disk->makeDirectories(logs, 0755);
        const LogEntry zero = scanAt(1772702812), first = scanAt(1772702813), second = scanAt(1772702814),
                       third = scanAt(1772702815), fourth = scanAt(1772702816);
        std::vector<LogEntry> kept{zero, first, second};
        {
            AppRun run(support, zone, {}, logs, disk);
            run.start();
            EXPECT_EQ(run.keep(zero), CSVWriteResult::written);
            run.save({zero});
            EXPECT_EQ(run.keep(first), CSVWriteResult::written);
            EXPECT_EQ(run.keep(second), CSVWriteResult::written);
            std::string shown = disk->contents(march).value_or("");
            shown.insert(CSVLogger::headerData().size(), "checked,,,,,,,,,,\r\n");
            disk->writeFile(logs + "/.scans-2026-03.csv.swp", shown);
            ASSERT_EQ(disk->rename(logs + "/.scans-2026-03.csv.swp", march), 0);
            if (c.rowInTheEditorsFile) {
                EXPECT_EQ(run.keep(third), CSVWriteResult::written);
                kept.push_back(third);
            }
            run.save(kept);
            ASSERT_EQ(disk->rename(march, renamed), 0);
            EXPECT_EQ(run.keep(fourth), CSVWriteResult::written);
            kept.push_back(fourth);
            run.save(kept);
        }
        AppRun run(support, zone, {}, logs, disk);
        run.start(AppRun::Start::repairThenSave);
        const std::string both = disk->contents(march).value_or("") + disk->contents(renamed).value_or("");
        for (const LogEntry& entry : kept) {
            std::size_t times = 0;
            for (std::size_t at = both.find(rowOf(entry, zone)); at != std::string::npos;
                 at = both.find(rowOf(entry, zone), at + 1)) {
                ++times;
            }
            EXPECT_EQ(times, 1u) << rowOf(entry, zone);
        }
        EXPECT_EQ(disk->contents(march), CSVLogger::headerData() + rowOf(fourth, zone));
    }
}

// Two editor's saves: the first keeps the row where it was; the second, of what was shown before
// the row, lands while the save syncs the first's name into the folder. What the save found in
// the first is not taken for what the name holds: the row follows the second's lines.
TEST(ScanJournal, ARowFoundInAFileAnEditorReplacedAgainWhileItsNameSyncedIsWrittenAgain) {
    // Runs `during` once, right after the CSV folder's next sync.
    class FolderSyncs final : public testing::ForwardingFileSystem {
      public:
        using ForwardingFileSystem::ForwardingFileSystem;
        int fsync(int fd) override {
            const int synced = inner().fsync(fd);
            if (pathOf(fd).ends_with("/Scans") && during) {
                std::exchange(during, nullptr)();
            }
            return synced;
        }
        std::function<void()> during;
    };
    testing::LogCapture quiet;
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans", march = logs + "/scans-2026-03.csv";
    const std::string swap = logs + "/.scans-2026-03.csv.swp";
    disk->makeDirectories(logs, 0755);
    auto watched = std::make_shared<FolderSyncs>(disk);
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814);
    const std::string checked = "checked,,,,,,,,,,\r\n";
    std::string before;
    {
        AppRun run(support, zone, {}, logs, watched);
        run.start();
        EXPECT_EQ(run.keep(first), CSVWriteResult::written);
        run.save({first});
        before = disk->contents(march).value_or("");
        EXPECT_EQ(run.keep(second), CSVWriteResult::written);
        disk->writeFile(swap, disk->contents(march).value_or(""));
        ASSERT_EQ(disk->rename(swap, march), 0);
        watched->during = [&] {
            disk->writeFile(swap, before + checked);
            EXPECT_EQ(disk->rename(swap, march), 0);
        };
        run.save({first, second});
        EXPECT_FALSE(watched->during) << "the save synced the folder";
    }
    AppRun run(support, zone, {}, logs, disk);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(disk->contents(march), before + checked + rowOf(second, zone));
}

// The same code twice in a second; an editor's save of what it showed before the first, between
// their writes: the second row lands where the first began, alike. It is the second's, not the
// first's, which is written again.
TEST(ScanJournal, ARowAnEditorsSaveLeftOutIsNotTakenForAnEqualRowOfOursAtItsPlace) {
    struct Case {
        const char* name;
        bool saved;    // else killed before the save
        bool rowAfter; // a row written after the save, which the rows owed follow
    };
    for (const Case& c :
         {Case{"killed before the save", false, false}, Case{"saved, then killed", true, false},
          Case{"saved, then another row", true, true}}) {
        SCOPED_TRACE(c.name);
        testing::LogCapture quiet;
        auto disk = std::make_shared<testing::SimulatedFileSystem>();
        const std::string support = "/home/u/app", logs = "/home/u/Scans",
                          march = logs + "/scans-2026-03.csv";
        disk->makeDirectories(logs, 0755);
        const LogEntry zero = scanAt(1772702812), first = scanAt(1772702813.2), after = scanAt(1772702820);
        LogEntry second = first;
        second.id = Uuid::random();
        second.scanId = Uuid::random();
        second.date = LogEntry::wholeMilliseconds(1772702813.7);
        ASSERT_EQ(rowOf(first, zone), rowOf(second, zone));
        std::string shown;
        {
            AppRun run(support, zone, {}, logs, disk);
            run.start();
            EXPECT_EQ(run.keep(zero), CSVWriteResult::written);
            run.save({zero});
            shown = disk->contents(march).value_or("");
            EXPECT_EQ(run.keep(first), CSVWriteResult::written);
            disk->writeFile(logs + "/.scans-2026-03.csv.swp", shown);
            ASSERT_EQ(disk->rename(logs + "/.scans-2026-03.csv.swp", march), 0);
            EXPECT_EQ(run.keep(second), CSVWriteResult::written);
            if (c.saved) {
                run.save({zero, first, second});
            }
            if (c.rowAfter) {
                EXPECT_EQ(run.keep(after), CSVWriteResult::written);
                run.save({zero, first, second, after});
            }
        }
        AppRun run(support, zone, {}, logs, disk);
        run.start(AppRun::Start::repairThenSave);
        const std::string rows = disk->contents(march).value_or("").substr(shown.size());
        EXPECT_EQ(rows, c.rowAfter ? rowOf(second, zone) + rowOf(after, zone) + rowOf(first, zone)
                                   : rowOf(second, zone) + rowOf(first, zone));
    }
}

// A folder is synced when a name in it changed since its last sync, and only then: after the
// month's file and the journal have their names synced, the saves that follow scans sync
// neither folder for them again.
TEST(ScanJournal, SavesSyncAFolderOnlyForANameNotSyncedYet) {
    using Call = testing::SimulatedFileSystem::Call;
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    const std::string support = "/home/u/app", logs = "/home/u/Scans";
    disk->makeDirectories(logs, 0755);
    AppRun run(support, zone, {}, logs, disk);
    run.start();
    std::vector<LogEntry> kept{scanAt(1772702813)};
    EXPECT_EQ(run.keep(kept[0]), CSVWriteResult::written);
    run.save(kept);
    const auto syncs = [&](const std::string& path) {
        return disk->count(Call::fsync, path) + disk->count(Call::fdatasync, path);
    };
    int csvFolder = 0, dataFolder = 0, all = 0;
    constexpr int scans = 20;
    for (int i = 0; i <= scans; ++i) {
        // Each save finds the next scan's line in the journal: the journal is rewritten, not
        // emptied, and reopened for the next line.
        const LogEntry next = scanAt(1772702814 + i);
        EXPECT_EQ(run.place(next), CSVWriteResult::written);
        run.save(kept);
        run.logger().flush();
        kept.push_back(next);
        if (i == 0) {
            csvFolder = syncs(logs);
            dataFolder = syncs(support);
            all = syncs("");
        }
    }
    EXPECT_EQ(syncs(logs) - csvFolder, 0) << "the month's file's name was synced at the first save";
    // state.json's rename and the journal's: the journal's reopening needs none.
    EXPECT_EQ(syncs(support) - dataFolder, 2 * scans);
    std::cout << "syncs a scan: " << static_cast<double>(syncs("") - all) / scans << "\n";
}

// A power cut in the middle of adding rows to the owed rows leaves a line cut short; the rows
// added after it keep lines of their own.
TEST(ScanJournal, RowsOwedAfterALineCutShortKeepLinesOfTheirOwn) {
    testing::TemporaryDirectory temporary;
    const fs::path support = temporary.path() / "support";
    const fs::path logs = support / "Logs";
    const fs::path owed = ScanJournal::owedRowsFile(StateStore::journalFile(support / "state.json"));
    fs::create_directories(support);
    std::ofstream(logs) << "a file where the CSV folder goes";
    const LogEntry first = scanAt(1772702813), second = scanAt(1772702814), cut = scanAt(1772702815);
    {
        AppRun run(support, zone);
        run.start();
        EXPECT_NE(run.keep(first), CSVWriteResult::written);
        run.save({first});
    }
    const std::string line = *StateDocument::encodeOwedRow(OwedRow{
        cut.id, CSVRowPlace{logs / "scans-2026-03.csv", std::nullopt, rowOf(cut, zone), std::nullopt}});
    std::ofstream(owed, std::ios::binary | std::ios::app) << line.substr(0, line.size() / 2);
    {
        AppRun run(support, zone);
        run.start();
        EXPECT_NE(run.keep(second), CSVWriteResult::written);
        run.save({first, second});
    }
    fs::remove(logs);
    AppRun run(support, zone);
    run.start(AppRun::Start::repairThenSave);
    EXPECT_EQ(sortedRows(logs / "scans-2026-03.csv"), sortedRowsOf({first, second}));
}

} // namespace
} // namespace vantorel
