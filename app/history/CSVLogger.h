#pragma once

#include "app/history/CSVRowJournal.h"
#include "app/history/CSVWriteResult.h"
#include "app/history/JournaledEntry.h"
#include "app/runtime/Locked.h"
#include "app/runtime/SerialQueue.h"
#include "core/base/FileSystem.h"
#include "core/base/TimeZone.h"
#include "core/csv/CSV.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// The monthly CSV scan log. Rows are written on the logger's own queue, in the order their
// places were taken; each write's outcome goes to the result handler, called on that queue (or
// on the caller, when the month's file cannot be opened).
class CSVLogger {
  public:
    using ResultHandler = std::function<void(CSVWriteResult)>;
    using ZoneSource = std::function<TimeZone()>;
    // Puts an entry's line in the journal, synced, with its row's place (none: it owes no row);
    // false when the line is not on disk.
    using Journal = std::function<bool(const std::optional<CSVRowPlace>& row)>;

    static constexpr const char* queueLabel = "dev.uzuvazi.vidurido.mac.csv";
    // How long placed rows wait to be written together.
    static constexpr std::chrono::milliseconds rowDelay{100};
    // Rows owed follow the first row written after one that could not be, and otherwise a row
    // written, at most this often; twice as long after each try that leaves some owed, up to
    // maxOwedRetry.
    static constexpr std::chrono::seconds owedRetry{10};
    static constexpr std::chrono::seconds maxOwedRetry{300};

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    // For tests: another disk, a manual timeline for the rows' delay, a clock for the retries.
    struct Options {
        std::shared_ptr<FileSystem> fileSystem = FileSystem::live();
        std::shared_ptr<QueueTimeline> timeline = nullptr;
        SteadyClock now = std::chrono::steady_clock::now;
    };

    // `zone` gives the calendar's time zone at each write; tests pass a fixed one.
    explicit CSVLogger(ZoneSource zone = TimeZone::current);
    CSVLogger(ZoneSource zone, Options options);
    // Writes the rows still waiting.
    ~CSVLogger();
    CSVLogger(const CSVLogger&) = delete;
    CSVLogger& operator=(const CSVLogger&) = delete;

    void setResultHandler(ResultHandler handler);
    // Before the first append or repair; it outlives the logger.
    void setRowJournal(CSVRowJournal* journal);
    // Takes the place at the end of the month's file for the entry's row and hands it to
    // `journal`, on the calling thread; the row is written on the queue afterwards, with the
    // rows placed within `rowDelay` of it, unsynced (the journal line can write it again, and
    // the journal syncs the file before it lets the line go), synced when the line could not
    // be journaled. When the file cannot be opened, the row goes to the journal without a
    // place: it is owed, like a row whose write fails, and written once the folder takes rows
    // again, or at the next start. The result of placing it is returned, else `written`. A
    // folder that is not an absolute path fails, and its row is owed nowhere.
    CSVWriteResult appendJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                   const Journal& journal);
    // At a start, on the queue: writes the rows of `journaled`, and those the journal owes from
    // before, that are not in their files, each once (CSVRowRepair), and tells the journal which
    // rows are in their files, synced. Returns at once.
    void repair(std::vector<JournaledEntry> journaled, std::filesystem::path folder);
    // Writes the rows placed so far now, and returns once they and every repair queued before
    // are done.
    void flush();
    // Where appends run.
    SerialQueue& queue() { return queue_; }

    // The folder for the user's setting: the default "Logs" folder when none or empty.
    static std::filesystem::path folderFor(const std::optional<std::string>& setting);
    // "scans-2026-03.csv" for the month of `date` in `zone`.
    static std::string fileName(double date, const TimeZone& zone);
    // The 11 cells of one row.
    static CSV::Row row(const LogEntry& entry, const TimeZone& zone);
    // Byte-order mark and header line.
    static std::string headerData();
    // A whole document of `entries`, in the order given.
    static std::string exportData(std::span<const LogEntry> entries, const TimeZone& zone);
    static CSVOptions options();

  private:
    // The month's file rows are placed in; shared by the rows still to be written there.
    struct OpenFile;
    struct RowWrite;

    // Holding files_.
    std::shared_ptr<OpenFile> openFile(const std::filesystem::path& file,
                                       const std::filesystem::path& folder);
    // Holding files_: a file was made at `file`'s name, so any other this run wrote through
    // there had left it, moved away or deleted, not replaced by an editor's save.
    void madeAt(const std::filesystem::path& file, dev_t device, ino_t inode);
    // On the queue: the file that has the name now.
    std::shared_ptr<OpenFile> fileNamed(const std::shared_ptr<OpenFile>& placed);
    // The ids of rows written, by the file they were written through.
    using WrittenRows = std::vector<std::pair<std::shared_ptr<CSVWrittenFile>, std::vector<Uuid>>>;
    // Adds the row's id to `written` (when its line may go) and its folder to `folder`.
    CSVWriteResult writeRow(RowWrite write, WrittenRows& written, std::filesystem::path& folder);
    void writeRows();
    // On the queue: writes `rows` and the rows the journal owes; none when there were none.
    std::optional<CSVWriteResult> repairOwed(std::vector<OwedRow> rows, const std::filesystem::path& folder,
                                             bool atStart);
    // On the queue, after a row was written to `folder`: the rows owed follow when it is time.
    // `written`, or how the last try of rows still owed went.
    CSVWriteResult afterWritten(const std::filesystem::path& folder);
    void report(CSVWriteResult result);

    const ZoneSource zone_;
    const std::shared_ptr<FileSystem> fileSystem_;
    const SteadyClock now_;
    Locked<ResultHandler> resultHandler_;
    CSVRowJournal* rowJournal_ = nullptr;
    std::mutex files_;
    // Guarded by files_: the file the last row was placed in, and the folder made this run.
    std::shared_ptr<OpenFile> current_;
    std::optional<std::filesystem::path> madeFolder_;
    // Guarded by files_: every file opened this run, while rows written through it may be.
    std::vector<std::pair<std::filesystem::path, std::weak_ptr<CSVWrittenFile>>> opened_;
    // Guarded by files_: the folder rows were last placed in, and its plain form.
    std::filesystem::path placedFolder_;
    std::filesystem::path placedIn_;
    // Guarded by files_: rows placed and not yet written, in order, and whether their write is
    // scheduled.
    std::vector<std::shared_ptr<RowWrite>> rows_;
    bool rowsScheduled_ = false;
    // On the queue only: when rows owed were last tried, how long until the next try, and how
    // the last try that left some owed went.
    std::chrono::steady_clock::time_point owedTried_{};
    std::chrono::steady_clock::duration owedRetryDelay_ = owedRetry;
    std::optional<CSVWriteResult> owedFailure_;
    // A row placed or written since the last row written could not be: when the next one is,
    // the folder takes rows again.
    std::atomic<bool> rowFailed_ = false;
    // Last: its destructor finishes the appends already queued while the rest still lives.
    SerialQueue queue_;
};

} // namespace vantorel
