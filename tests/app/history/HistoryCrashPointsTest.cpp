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
#include <set>
#include <string>
#include <type_traits>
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
// The CSV folder chosen at the end: the one before is read, never written again.
const std::string newFolder = home + "/Documents/Scans 2";
const TimeZone zone = TimeZone::fixedOffset(3600);
constexpr uid_t anotherUser = 1001;
constexpr std::size_t maxOwedRows = 5;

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

// What a person did to the CSV log while the app ran or was stopped, with the call count then.
struct PersonsDoing {
    // Rows taken out or changed: each may come back, once, or stay as the person left it.
    std::vector<std::pair<std::size_t, std::string>> rowsTaken;
    // A month's file moved away: rows written before are in either file, once.
    std::map<std::string, std::vector<std::string>> movedTo;
    // Until the save after a move, a row written before it may be written again: a power cut
    // may have taken it from the file moved away, which the app no longer sees.
    struct Move {
        std::size_t moved = 0, settled = 0;
    };
    std::vector<Move> moves;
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
    explicit History(std::shared_ptr<FileSystem> disk, std::string csvFolder = folder)
        : csvFolder_(std::move(csvFolder)),
          clock_(std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(24h)),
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
        logger_.repair(std::move(journaled), csvFolder_);
        logger_.flush();
    }

    // A handled scan, as the controller records it; true when its journal line returned.
    bool keep(const LogEntry& entry) {
        bool journaled = false;
        logger_.appendJournaled(entry, csvFolder_, [&](const std::optional<CSVRowPlace>& row) {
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
    std::string csvFolder_;
    std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> clock_;
    StateStore store_;
    CSVLogger logger_;
    PersistedState state_;
};

// The lines of every CSV file under the CSV folder, by path; what is wrong with one as a file.
// Once the CSV folder changed, no start writes the one before: NULs a power cut left in its files
// stay, and a row after them, at its place, is taken as a line.
std::map<std::string, std::vector<std::string>> csvLines(const testing::SimulatedFileSystem& disk,
                                                         bool faulted, bool changed,
                                                         std::vector<std::string>& broken) {
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> paths = disk.tree(folder);
    for (const std::string& path : disk.tree(newFolder)) {
        paths.push_back(path);
    }
    for (const std::string& path : paths) {
        const std::optional<std::string> bytes = disk.contents(path);
        if (!bytes || !path.ends_with(".csv") || path.substr(path.find_last_of('/') + 1).starts_with(".")) {
            continue;
        }
        const bool before = changed && path.starts_with(folder + "/");
        if (bytes->find('\0') != std::string::npos && !faulted && !before) {
            broken.push_back(path + " holds NUL bytes a power cut left");
        }
        std::vector<std::string>& lines = files[path];
        for (std::size_t start = 0; start < bytes->size();) {
            if (before && (*bytes)[start] == '\0') {
                start = std::min(bytes->find_first_not_of('\0', start), bytes->size());
                continue;
            }
            std::size_t end = std::min(bytes->find('\n', start), bytes->size() - 1);
            if (before) {
                end = std::min(end, bytes->find('\0', start) - 1);
            }
            lines.push_back(bytes->substr(start, end + 1 - start));
            start = end + 1;
        }
    }
    return files;
}

// Without the line that starts with `prefix`.
std::string withoutLine(const std::string& bytes, const std::string& line) {
    std::string left = bytes;
    if (const std::size_t at = left.find(line); at != std::string::npos) {
        left.erase(at, line.size());
    }
    return left;
}

// What stands outside the app's data folder and the CSV folder, with the bytes of each file.
std::map<std::string, std::optional<std::string>> elsewhere(const testing::SimulatedFileSystem& disk) {
    std::map<std::string, std::optional<std::string>> files;
    for (const std::string& path : disk.tree()) {
        if (!path.starts_with(support + "/") && !path.starts_with(folder + "/") &&
            !path.starts_with(newFolder + "/")) {
            files.emplace(path, disk.contents(path));
        }
    }
    return files;
}

// Tells each call that changed a file or a name under `root`: a start may read a CSV folder
// chosen before, sync it, even write a row again over itself, but change nothing in it.
class ChangesUnder final : public testing::ForwardingFileSystem {
  public:
    ChangesUnder(std::shared_ptr<FileSystem> inner, const testing::SimulatedFileSystem& disk,
                 std::string root)
        : ForwardingFileSystem(std::move(inner)), disk_(disk), root_(std::move(root)) {}

    std::vector<std::string> changes() const {
        std::lock_guard guard(lock_);
        return changes_;
    }

    int openat(int folder, const std::string& path, int flags, mode_t mode) override {
        return watch("open " + path, [&] { return ForwardingFileSystem::openat(folder, path, flags, mode); });
    }
    ssize_t write(int fd, const void* data, std::size_t count) override {
        return watch("write " + pathOf(fd), [&] { return inner().write(fd, data, count); });
    }
    int ftruncate(int fd, off_t length) override {
        return watch("ftruncate " + pathOf(fd), [&] { return inner().ftruncate(fd, length); });
    }
    int fchmod(int fd, mode_t mode) override {
        return watch("fchmod " + pathOf(fd), [&] { return inner().fchmod(fd, mode); });
    }
    int chmod(const std::string& path, mode_t mode) override {
        return watch("chmod " + path, [&] { return inner().chmod(path, mode); });
    }
    int mkdir(const std::string& path, mode_t mode) override {
        return watch("mkdir " + path, [&] { return inner().mkdir(path, mode); });
    }
    int unlink(const std::string& path) override {
        return watch("unlink " + path, [&] { return inner().unlink(path); });
    }
    int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                 unsigned flags) override {
        return watch("rename " + from + " to " + to,
                     [&] { return inner().renameat(fromFolder, from, toFolder, to, flags); });
    }

  private:
    std::map<std::string, std::pair<std::optional<std::string>, mode_t>> under() const {
        std::map<std::string, std::pair<std::optional<std::string>, mode_t>> files;
        for (const std::string& path : disk_.tree(root_)) {
            files.emplace(path, std::pair(disk_.contents(path), disk_.permissions(path)));
        }
        return files;
    }
    template <typename Call> std::invoke_result_t<Call> watch(const std::string& call, Call&& act) {
        const auto before = under();
        const auto result = act();
        if (under() != before) {
            std::lock_guard guard(lock_);
            changes_.push_back(call);
        }
        return result;
    }

    const testing::SimulatedFileSystem& disk_;
    const std::string root_;
    mutable std::mutex lock_;
    std::vector<std::string> changes_;
};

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
void editorSaves(FileSystem& disk, const std::string& path, std::string bytes,
                 const std::string& added = "checked,,,,,,,,,,\r\n") {
    bytes += added;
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
    const auto before = elsewhere(*disk);

    Promises<Scan> promises(*disk);
    PersonsDoing person;
    // The call count when the person removed the CSV folder: rows written before it may be gone.
    std::optional<std::size_t> folderRemovedAt;
    // The call count when the CSV folder setting changed.
    std::optional<std::size_t> folderChangedAt;

    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        // A save's sync of a CSV file is slow: rows are written while it runs. So is the full
        // sync of the rows a start's repair wrote.
        std::atomic<bool> slowSync = false, slowFullSync = false;
        std::function<void()> whileSyncing;
        const auto watched = std::make_shared<testing::CSVSyncs>(
            [&](int fd, FileSystem& inner) {
                const int synced = inner.fdatasync(fd);
                if (slowSync.exchange(false)) {
                    whileSyncing();
                }
                return synced;
            },
            on,
            [&](int fd, FileSystem& inner) {
                const int synced = inner.fsync(fd);
                if (slowFullSync.exchange(false)) {
                    whileSyncing();
                }
                return synced;
            });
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

        // The same editor's save between two rows' writes, the second's failing: the first was
        // written to the file the editor's replaced, which no name holds any more.
        on->readFile(march, shown);
        keep(scanAt(next(), "5012345678641"));
        run->writeRows();
        editorSaves(*on, march, shown);
        on->inject(Fault{Call::write, "scans-2026-03.csv", ENOSPC});
        keep(scanAt(next(), "5012345678658"));
        run->writeRows();
        on->clearFaults();
        run->save();
        run->later();
        keep(scanAt(next(), "5012345678634"));
        run->writeRows();
        run->save();

        // Killed with a row whose write failed; an editor that showed the file before saves over
        // it while the start's repair writes the row and syncs it.
        on->readFile(march, shown);
        on->inject(Fault{Call::write, "scans-2026-03.csv", ENOSPC});
        keep(scanAt(next(), "5012345678627"));
        run->writeRows();
        on->clearFaults();
        run.reset();
        whileSyncing = [&] { editorSaves(*on, march, shown); };
        slowFullSync = true;
        run = std::make_unique<History>(watched);
        run->start();
        slowFullSync = false;
        run->save();
        run->later();
        keep(scanAt(next(), "5012345678610"));
        run->writeRows();
        run->save();

        // The same editor's save while the save's sync of the row's file runs.
        on->readFile(march, shown);
        keep(scanAt(next(), "5012345678801"));
        run->writeRows();
        whileSyncing = [&] { editorSaves(*on, march, shown); };
        slowSync = true;
        run->save();
        run->later();
        keep(scanAt(next(), "5012345678818"));
        run->writeRows();
        run->save();

        // Killed with two rows written and their lines still in the journal; the person takes
        // the first out (the second now ends the file where the first began) and edits an
        // older one before the app starts again.
        const LogEntry first = scanAt(next(), "5012345678863");
        const LogEntry following = scanAt(next(), "5012345678870");
        keep(first);
        keep(following);
        run->writeRows();
        run.reset();
        {
            std::string bytes = on->contents(march).value_or("");
            const std::string older =
                testing::rowOf(promises.madeBy(on->operationCount()).front().entry, zone);
            std::string edited = older;
            edited.replace(edited.find("4006381333931"), 13, "4006381333000");
            bytes = withoutLine(bytes, testing::rowOf(first, zone));
            if (const std::size_t at = bytes.find(older); at != std::string::npos) {
                bytes.replace(at, older.size(), edited);
            }
            on->writeFile(march, bytes);
            person.rowsTaken.emplace_back(on->operationCount(), testing::rowOf(first, zone));
            person.rowsTaken.emplace_back(on->operationCount(), older);
        }
        run = std::make_unique<History>(watched);
        run->start();
        run->save();

        // Killed with a row written; an editor that showed the file before it saves over it while
        // the start's repair syncs the file.
        on->readFile(march, shown);
        keep(scanAt(next(), "5012345678887"));
        run->writeRows();
        run.reset();
        whileSyncing = [&] { editorSaves(*on, march, shown); };
        slowSync = true;
        run = std::make_unique<History>(watched);
        run->start();
        slowSync = false;
        run->save();
        run->later(); // the row follows the person's lines
        run->writeRows();
        run->save();

        // Killed with two rows written; the person joins the second to the first, whose line end
        // they replace with two spaces.
        const LogEntry joinedTo = scanAt(next(), "5012345678665");
        const LogEntry joined = scanAt(next(), "5012345678672");
        keep(joinedTo);
        keep(joined);
        run->writeRows();
        run.reset();
        {
            const std::string row = testing::rowOf(joinedTo, zone);
            std::string bytes = on->contents(march).value_or("");
            if (const std::size_t at = bytes.find(row); at != std::string::npos) {
                bytes.replace(at + row.size() - 2, 2, "  ");
            }
            on->writeFile(march, bytes);
            person.rowsTaken.emplace_back(on->operationCount(), row);
        }
        run = std::make_unique<History>(watched);
        run->start();
        run->save();

        // A power cut tears the last row, right after another of the same second: the two begin
        // alike. The person then takes out the row before both.
        const LogEntry before = scanAt(next(), "5012345678214");
        const LogEntry alike = scanAt(next(), "5012345678221");
        const LogEntry torn = scanAt(at + 0.3, "5012345678238");
        keep(before);
        keep(alike);
        keep(torn);
        run->writeRows();
        run.reset();
        {
            const std::string row = testing::rowOf(torn, zone);
            std::string bytes =
                withoutLine(on->contents(march).value_or(""), row) + row.substr(0, row.size() / 2);
            on->writeFile(march, withoutLine(bytes, testing::rowOf(before, zone)));
            person.rowsTaken.emplace_back(on->operationCount(), testing::rowOf(before, zone));
        }
        run = std::make_unique<History>(watched);
        run->start();
        run->save();

        // A batch whose second row's write fails, the first written; then one torn in half.
        on->inject(Fault{Call::write, "scans-2026-03.csv", ENOSPC, 1});
        keep(scanAt(next(), "5012345678825"));
        keep(scanAt(next(), "5012345678832"));
        keep(scanAt(next(), "5012345678849"));
        run->writeRows();
        on->clearFaults();
        on->inject(Fault{Call::write, "scans-2026-03.csv", ENOSPC, 0, false, true});
        keep(scanAt(next(), "5012345678856"));
        run->writeRows();
        on->clearFaults();
        run->later();
        run->writeRows();
        run->save();

        // An editor's save of what it showed before the first of two equal rows (the same code in
        // a second), between their writes, adding nothing: the second row lands where the first
        // began, alike. The row still owed goes first, or the editor's save would drop it too,
        // written after it read the file.
        keep(scanAt(next(), "5012345678696"));
        run->writeRows();
        run->save();
        on->readFile(march, shown);
        const double same = next();
        keep(scanAt(same, "5012345678702"));
        run->writeRows();
        editorSaves(*on, march, shown, "");
        keep(scanAt(same + 0.5, "5012345678702"));
        run->writeRows();
        run->save();
        run->later();
        run->writeRows();
        run->save();

        // An editor's save that shifts the rows (a line put in after the header) between two rows'
        // writes and the save; the person renames the file before another row comes.
        keep(scanAt(next(), "5012345678726"));
        run->writeRows();
        keep(scanAt(next(), "5012345678733"));
        run->writeRows();
        on->readFile(march, shown);
        shown.insert(CSVLogger::headerData().size(), "checked,,,,,,,,,,\r\n");
        editorSaves(*on, march, shown, "");
        run->save();
        ASSERT_EQ(on->rename(march, folder + "/scans-2026-03 checked.csv"), 0);
        person.movedTo[march].push_back(folder + "/scans-2026-03 checked.csv");
        person.moves.push_back({on->operationCount()});
        keep(scanAt(next(), "5012345678740"));
        run->writeRows();
        run->save();
        run->later();
        run->writeRows();
        run->save();
        person.moves.back().settled = on->operationCount();

        // Two rows, then an editor's save of what it showed before them and a row after it; the
        // person moves the editor's file before the save: the two were only in the file replaced.
        on->readFile(march, shown);
        keep(scanAt(next(), "5012345678757"));
        keep(scanAt(next(), "5012345678764"));
        run->writeRows();
        editorSaves(*on, march, shown, "");
        keep(scanAt(next(), "5012345678771"));
        run->writeRows();
        ASSERT_EQ(on->rename(march, folder + "/scans-2026-03 edited.csv"), 0);
        person.movedTo[march].push_back(folder + "/scans-2026-03 edited.csv");
        person.moves.push_back({on->operationCount()});
        run->save();
        keep(scanAt(next(), "5012345678788"));
        run->later();
        run->writeRows();
        run->save();
        person.moves.back().settled = on->operationCount();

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
        // The person moves April's file away to an archive folder; rows go to a new one.
        on->makeDirectories(folder + "/archive");
        ASSERT_EQ(on->rename(april, folder + "/archive/scans-2026-04.csv"), 0);
        person.movedTo[april].push_back(folder + "/archive/scans-2026-04.csv");
        person.moves.push_back({on->operationCount()});
        keep(scanAt(next(), "5012345678955"));
        run->writeRows();
        run->save();
        person.moves.back().settled = on->operationCount();
        // Moved away again, and the sync of the file moved away fails: its rows are written there
        // again by the next save, never at the name.
        keep(scanAt(next(), "5012345678603"));
        run->writeRows();
        on->makeDirectories(folder + "/archive 2");
        ASSERT_EQ(on->rename(april, folder + "/archive 2/scans-2026-04.csv"), 0);
        person.movedTo[april].push_back(folder + "/archive 2/scans-2026-04.csv");
        person.moves.push_back({on->operationCount()});
        on->inject(Fault{Call::fdatasync, "scans-2026-04.csv", EIO});
        run->save();
        on->clearFaults();
        keep(scanAt(next(), "5012345678610"));
        run->writeRows();
        // The disk fails that write again too, after the file was cut back to where they began.
        on->inject(Fault{Call::write, "scans-2026-04.csv", EIO});
        run->save();
        on->clearFaults();
        run->save();
        person.moves.back().settled = on->operationCount();
        keep(scanAt(next(), "5012345678511")); // still in the journal when the app stops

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
        for (const char* code : {"7612345678900", "7612345678917", "7612345678924", "7612345678931",
                                 "7612345678948", "7612345678214", "7612345678221"}) {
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

        run->later(); // the rows owed since the folder's syncs failed are seen to
        run->writeRows();
        run->save();

        // Rows owed while the disk is full; a start that cannot read the owed rows; one more owed
        // in that run, then written, which rewrites what the start could not read.
        const Fault full{Call::write, "scans-2026-05.csv", ENOSPC, 0, true};
        on->inject(full);
        keep(scanAt(next(), "7612345678979"));
        run->writeRows();
        run->save();
        keep(scanAt(next(), "7612345679020"));
        run->writeRows();
        run->save();
        run.reset();
        on->inject(Fault{Call::read, "csv.owed", EIO});
        run = std::make_unique<History>(watched);
        run->start();
        on->clearFaults();
        on->inject(full);
        keep(scanAt(next(), "7612345678986"));
        run->writeRows();
        run->save();
        on->clearFaults();
        run->later();
        keep(scanAt(next(), "7612345678993"));
        run->writeRows();
        run->save();

        // Killed with two rows written, unsynced; the next start has another CSV folder. A cut
        // may keep the second row and not the first, whose place in the old folder's file then
        // reads as NULs there for good.
        keep(scanAt(next(), "7612345679006"));
        run->writeRows();
        keep(scanAt(next(), "7612345679037"));
        run->writeRows();
        run.reset();
        on->makeDirectories(newFolder, 0755);
        folderChangedAt = on->operationCount();
        const auto afterTheChange = std::make_shared<ChangesUnder>(watched, *on, folder);
        run = std::make_unique<History>(afterTheChange, newFolder);
        run->start();
        keep(scanAt(next(), "7612345679013"));
        run->writeRows();
        run->save();
        run.reset();
        for (const std::string& change : afterTheChange->changes()) {
            ADD_FAILURE() << "after the CSV folder changed, the run changed the one before: " << change;
        }
    };

    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        mend(*on);
        std::vector<Scan> scans = promises.madeBy(attempt.operation);
        const bool changed = folderChangedAt && attempt.operation >= *folderChangedAt;
        const auto watched = changed ? std::make_shared<ChangesUnder>(on, *on, folder) : nullptr;
        History run(watched ? std::shared_ptr<FileSystem>(watched) : on, changed ? newFolder : folder);
        run.start();
        run.save();
        for (const std::string& change : watched ? watched->changes() : std::vector<std::string>()) {
            broken.push_back("the start changed the CSV folder used before: " + change);
        }
        const std::vector<OwedRow> owed = run.rows().owedRows();
        const PersistedState& state = run.state();

        // Each row in its month's file (or where the person moved that), never in another's.
        std::map<std::string, std::vector<std::string>> files =
            csvLines(*on, attempt.faulted, changed, broken);
        struct Expected {
            std::size_t promised = 0, possible = 0;
            std::string file;
        };
        std::map<std::string, Expected> rows;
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
            const bool taken =
                std::any_of(person.rowsTaken.begin(), person.rowsTaken.end(), [&](const auto& took) {
                    return took.second == scan.row && took.first <= attempt.operation;
                });
            Expected& expected = rows[scan.row];
            const bool movedUnsettled =
                std::any_of(person.moves.begin(), person.moves.end(), [&](const PersonsDoing::Move& move) {
                    return scan.made <= move.moved && attempt.operation >= move.moved &&
                           attempt.operation < move.settled;
                });
            expected.possible += movedUnsettled ? 1 : 0;
            expected.promised += scan.acknowledged && scan.rowPromised && !removedSince && !taken ? 1 : 0;
            ++expected.possible;
            expected.file = CSVLogger::fileName(scan.entry.date, zone);
        }
        for (const auto& [row, expected] : rows) {
            std::vector<std::string> homes{folder + "/" + expected.file, newFolder + "/" + expected.file};
            if (const auto moved = person.movedTo.find(homes.front()); moved != person.movedTo.end()) {
                homes.insert(homes.end(), moved->second.begin(), moved->second.end());
            }
            std::size_t found = 0;
            for (const auto& [path, lines] : files) {
                const auto here = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), row));
                if (std::find(homes.begin(), homes.end(), path) != homes.end()) {
                    found += here;
                } else if (here > 0) {
                    broken.push_back("the row \"" + row.substr(0, row.size() - 2) + "\" is in " + path +
                                     ", not its month's file");
                }
            }
            if (found > expected.possible || (found < expected.promised && !attempt.faulted)) {
                broken.push_back("the row \"" + row.substr(0, row.size() - 2) + "\" is " +
                                 std::to_string(found) + " times in the CSV log, for " +
                                 std::to_string(expected.promised) + " told of " +
                                 std::to_string(expected.possible));
            }
        }
        if (!attempt.faulted && !owed.empty()) {
            broken.push_back(std::to_string(owed.size()) +
                             " rows still owed after a start with nothing in the way");
        }
        if (elsewhere(*on) != before) {
            broken.push_back("something outside the data folder and the CSV folder changed");
        }
    };

    const CrashPointExplorer::Report report = CrashPointExplorer().explore(disk, workload, checker);
    std::cout << report.summary(0) << "\n";
    EXPECT_TRUE(report.passed()) << report.summary();
}

} // namespace
} // namespace vantorel
