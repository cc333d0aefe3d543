// The scan log's files under a power cut at every step of a run of scans, saves and troubles,
// with faults at the next start: each scan whose outcome the phone was told is once in the
// history, and its row once in the CSV log, whatever the cut took.

#include "app/history/CSVLogger.h"
#include "app/history/StateStore.h"

#include "../runtime/ManualQueueTimeline.h"
#include "AppRun.h"
#include "ForwardingFileSystem.h"
#include "support/CrashPointExplorer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::CrashPointExplorer;
using testing::Promises;
using Call = testing::SimulatedFileSystem::Call;
using Fault = testing::SimulatedFileSystem::Fault;

const std::string home = "/home/u";
const std::string support = home + "/.local/share/app";
const std::string folder = home + "/Documents/Scans";
const std::string march = folder + "/scans-2026-03.csv";
const std::string april = folder + "/scans-2026-04.csv";
const TimeZone zone = TimeZone::fixedOffset(3600);
constexpr uid_t anotherUser = 1001;
constexpr std::size_t maxOwedRows = 3;

// A scan the workload handed to the history, and what was promised of it.
struct Scan {
    LogEntry entry;
    std::string row;
    std::size_t made = 0; // the call count when its keep returned
    // Its journal line returned: the phone hears its outcome, and it must be in the history.
    bool acknowledged = true;
    // Its row must reach the CSV log: not one the owed rows' bound may drop.
    bool rowPromised = true;
};

std::string describe(const Scan& scan) {
    return "the scan at " + scan.row.substr(0, scan.row.find(','));
}

LogEntry scanAt(double date, const std::string& code) {
    LogEntry entry = testing::scanAt(date);
    entry.code = code;
    return entry;
}

// One run of the app's history on a disk, wired as the controller wires it.
class History {
  public:
    explicit History(std::shared_ptr<FileSystem> disk)
        : clock_(std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(24h)),
          store_(support + "/state.json", 500ms, std::make_shared<testing::ManualQueueTimeline>(),
                 std::chrono::system_clock::now, ScanJournal::Options{maxOwedRows}, disk),
          logger_(
              [] { return zone; },
              CSVLogger::Options{disk, std::make_shared<testing::ManualQueueTimeline>(), [clock = clock_] {
                                     return std::chrono::steady_clock::time_point(*clock);
                                 }}) {
        logger_.setRowJournal(&store_.rowJournal());
    }

    // The launch: the history, then the repair of the rows.
    void start() {
        std::vector<JournaledEntry> journaled;
        state_ = store_.load(zone, &journaled);
        logger_.repair(std::move(journaled), folder);
        logger_.flush();
    }

    // A handled scan, as the controller records it; true when its journal line returned.
    bool keep(const LogEntry& entry) {
        bool journaled = false;
        logger_.appendJournaled(entry, folder, [&](const std::optional<CSVRowPlace>& row) {
            try {
                store_.journal(entry, row);
                journaled = true;
            } catch (const std::exception&) {
            }
            return journaled;
        });
        state_.record(entry, zone);
        store_.update(state_, entry.id);
        return journaled;
    }

    // The rows placed so far go to their files, as after the rows' delay.
    void writeRows() { logger_.flush(); }
    // The save after the debounce.
    void save() { store_.flush(); }
    // Long enough that rows still owed are tried again.
    void later() { *clock_ = clock_->load() + CSVLogger::maxOwedRetry; }

    const PersistedState& state() const { return state_; }
    CSVRowJournal& rows() { return store_.rowJournal(); }

  private:
    std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> clock_;
    StateStore store_;
    CSVLogger logger_;
    PersistedState state_;
};

// Rows equal to `row` among the lines of the month's files in the CSV folder.
std::size_t rowsInFolder(const testing::SimulatedFileSystem& disk, const std::string& row) {
    std::size_t count = 0;
    for (const std::string& path : disk.tree(folder)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (!name.starts_with("scans-") || !name.ends_with(".csv")) {
            continue;
        }
        const std::string bytes = disk.contents(path).value_or("");
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1);
            count += bytes.compare(start, end + 1 - start, row) == 0 ? 1 : 0;
            start = end + 1;
        }
    }
    return count;
}

// What stands outside the app's data folder and the CSV folder.
std::vector<std::string> elsewhere(const testing::SimulatedFileSystem& disk) {
    std::vector<std::string> paths = disk.tree();
    std::erase_if(paths, [](const std::string& path) {
        return path.starts_with(support + "/") || path.starts_with(folder + "/");
    });
    return paths;
}

// The person sets right what they had broken: the month's files are theirs again, readable and
// writable, the CSV folder's mount writable.
void mend(testing::SimulatedFileSystem& disk) {
    if (!disk.present(folder)) {
        return;
    }
    disk.setReadOnly(folder, false);
    for (const std::string& path : disk.tree(folder)) {
        if (disk.contents(path)) {
            disk.setOwner(path, disk.userId());
            disk.setMode(path, 0600);
        }
    }
}

// An editor saves the month's file as editors do: a new file with what it showed and a line the
// person added, synced, renamed over the old one; the folder is left unsynced.
void editorSaves(FileSystem& disk, const std::string& path, std::string bytes) {
    bytes += "checked,,,,,,,,,,\r\n";
    const std::string temporary = folder + "/.scans-2026-03.csv.swp";
    FileSystem::Descriptor file(disk, disk.open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(file);
    ASSERT_EQ(disk.write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(disk.fsync(file.get()), 0);
    ASSERT_EQ(file.close(), 0);
    ASSERT_EQ(disk.rename(temporary, path), 0);
}

TEST(HistoryCrashPoints, EveryToldScanIsOnceInTheHistoryAndItsRowOnceInTheCSVLog) {
    testing::LogCapture quiet; // failures under faults are logged
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    disk->makeDirectories(home + "/.local/share", 0755);
    disk->makeDirectories(home + "/Documents", 0755);
    disk->writeFile(home + "/Documents/notes.txt", "mine");
    const std::vector<std::string> before = elsewhere(*disk);

    Promises<Scan> promises(*disk);
    // The call count when the person removed the CSV folder: rows written before it may be gone.
    std::optional<std::size_t> folderRemovedAt;

    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        // A save's sync of a CSV file is slow: rows are written while it runs.
        std::atomic<bool> slowSync = false;
        std::function<void()> whileSyncing;
        const auto watched = std::make_shared<testing::CSVSyncs>(
            [&](int fd, FileSystem& inner) {
                const int synced = inner.fdatasync(fd);
                if (slowSync.exchange(false)) {
                    whileSyncing();
                }
                return synced;
            },
            on);
        double at = testing::sampleDate;
        const auto next = [&](double seconds = 1) { return at += seconds; };
        auto run = std::make_unique<History>(watched);
        const auto keep = [&](const LogEntry& entry, bool rowPromised = true) {
            const bool told = run->keep(entry);
            promises.add(Scan{entry, testing::rowOf(entry, zone), on->operationCount(), told, rowPromised});
        };

        run->start();
        keep(scanAt(next(), "4006381333931")); // makes the data folder, the CSV folder and the month's file
        run->writeRows();
        run->save();

        // Two equal scans in a second.
        const double second = next();
        keep(scanAt(second, "4006381333948"));
        keep(scanAt(second + 0.5, "4006381333948"));
        run->writeRows();

        // A row written while the save syncs its file.
        keep(scanAt(next(), "4006381333955"));
        whileSyncing = [&] { run->writeRows(); };
        slowSync = true;
        run->save();
        run->save();

        // A failed write of a row, then a failed sync of its file.
        on->inject(Fault{Call::write, "scans-2026-03.csv", ENOSPC});
        keep(scanAt(next(), "4006381333962"));
        run->writeRows();
        keep(scanAt(next(), "4006381333979"));
        run->writeRows();
        run->save();
        on->inject(Fault{Call::fdatasync, "scans-2026-03.csv", EIO});
        keep(scanAt(next(), "4006381333986"));
        run->writeRows();
        run->save();
        run->later();
        keep(scanAt(next(), "4006381333993"));
        run->writeRows();
        run->save();

        // An editor's save between a row's write and the sync of its file, of what it showed
        // before the row came.
        std::string shown;
        on->readFile(march, shown);
        keep(scanAt(next(), "5012345678900"));
        run->writeRows();
        editorSaves(*on, march, shown);
        run->save();
        run->later(); // its row follows, before the owed rows' bound has more to drop
        keep(scanAt(next(), "5012345678917"));
        run->writeRows();
        run->save();

        // A month's end, its file another user's until it is given back.
        on->writeFile(april, CSVLogger::headerData());
        on->setOwner(april, anotherUser);
        at += 31 * 86400;
        keep(scanAt(next(), "5012345678924"));
        run->writeRows();
        run->save();
        keep(scanAt(next(), "5012345678931"));
        run->writeRows();
        on->setOwner(april, on->userId());
        keep(scanAt(next(), "5012345678948"));
        run->writeRows();
        keep(scanAt(next(), "5012345678955")); // still in the journal when the app stops

        // A start in the middle, with March's file unreadable until the person sets it right.
        run.reset();
        on->setMode(march, 0);
        run = std::make_unique<History>(watched);
        run->start();
        at -= 31 * 86400;
        keep(scanAt(next(), "5012345678962"));
        run->writeRows();
        run->save();
        on->setMode(march, 0600);
        keep(scanAt(next(), "5012345678979"));
        run->writeRows();
        run->save();

        // The person removes the CSV folder.
        on->remove(folder);
        folderRemovedAt = on->operationCount();
        keep(scanAt(next(), "5012345678986"));
        run->writeRows();
        run->save();

        // A journal line that cannot be written: the scan is not told, its row written all the same.
        on->inject(Fault{Call::write, "state.journal", ENOSPC});
        keep(scanAt(next(), "5012345678993"));
        run->writeRows();

        // Rows owed past their bound while the CSV folder's mount is read-only, in May.
        at += 61 * 86400;
        on->setReadOnly(folder, true);
        for (const char* code :
             {"7612345678900", "7612345678917", "7612345678924", "7612345678931", "7612345678948"}) {
            keep(scanAt(next(), code), false);
            run->writeRows();
            run->save();
        }
        // May's file is new, and its folder's syncs fail for a while.
        on->setReadOnly(folder, false);
        on->inject(Fault{Call::fsync, folder, EIO, 0, true});
        keep(scanAt(next(), "7612345678955"));
        run->writeRows();
        run->save();
        on->clearFaults();
        keep(scanAt(next(), "7612345678962"));
        run->writeRows();
        run->save();
        run.reset();
    };

    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        mend(*on);
        std::vector<Scan> scans = promises.madeBy(attempt.operation);
        History run(on);
        run.start();
        run.save();
        const std::vector<OwedRow> owed = run.rows().owedRows();
        const PersistedState& state = run.state();

        std::map<std::string, std::pair<std::size_t, std::size_t>> rows; // told and all, by row
        for (const Scan& scan : scans) {
            const auto inHistory =
                std::count_if(state.log.begin(), state.log.end(),
                              [&](const LogEntry& entry) { return entry.id == scan.entry.id; });
            if (inHistory > 1 || (inHistory == 0 && scan.acknowledged && !attempt.faulted)) {
                broken.push_back(describe(scan) + " is " + std::to_string(inHistory) +
                                 " times in the history");
            }
            const bool removedSince =
                folderRemovedAt && scan.made <= *folderRemovedAt && attempt.operation > *folderRemovedAt;
            auto& [promised, possible] = rows[scan.row];
            promised += scan.acknowledged && scan.rowPromised && !removedSince ? 1 : 0;
            ++possible;
        }
        for (const auto& [row, counts] : rows) {
            const std::size_t found = rowsInFolder(*on, row);
            if (found > counts.second || (found < counts.first && !attempt.faulted)) {
                broken.push_back("the row \"" + row.substr(0, row.size() - 2) + "\" is " +
                                 std::to_string(found) + " times in the CSV log, for " +
                                 std::to_string(counts.first) + " told of " + std::to_string(counts.second));
            }
        }
        if (!attempt.faulted && !owed.empty()) {
            broken.push_back(std::to_string(owed.size()) +
                             " rows still owed after a start with nothing in the way");
        }
        if (elsewhere(*on) != before) {
            broken.push_back("something was written outside the data folder and the CSV folder");
        }
    };

    const CrashPointExplorer::Report report = CrashPointExplorer().explore(disk, workload, checker);
    std::cout << report.summary(0) << "\n";
    EXPECT_TRUE(report.passed()) << report.summary();
}

} // namespace
} // namespace vantorel
