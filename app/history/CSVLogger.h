#pragma once

#include "app/history/CSVWriteResult.h"
#include "app/history/LogEntry.h"
#include "app/runtime/Locked.h"
#include "app/runtime/SerialQueue.h"
#include "core/base/TimeZone.h"
#include "core/csv/CSV.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// The monthly CSV scan log. Appends run on the logger's own queue, in call order; each
// outcome goes to the result handler, called on that queue.
class CSVLogger {
  public:
    using ResultHandler = std::function<void(CSVWriteResult)>;
    using ZoneSource = std::function<TimeZone()>;

    static constexpr const char* queueLabel = "dev.uzuvazi.vidurido.mac.csv";

    // `zone` gives the calendar's time zone at each write; tests pass a fixed one.
    explicit CSVLogger(ZoneSource zone = TimeZone::current);
    CSVLogger(const CSVLogger&) = delete;
    CSVLogger& operator=(const CSVLogger&) = delete;

    void setResultHandler(ResultHandler handler);
    // Copies both and returns at once. A folder that is not an absolute path fails.
    void append(LogEntry entry, std::filesystem::path folder);
    // As append, but returns once the row is on disk (after the appends queued before it).
    CSVWriteResult appendNow(const LogEntry& entry, const std::filesystem::path& folder);
    // As appendNow, but only when the month's file does not hold the entry's row yet: after a
    // stop between an entry's journal line and its row, the row is written once at the next start.
    CSVWriteResult appendIfMissing(const LogEntry& entry, const std::filesystem::path& folder);
    // Where appends run; an empty `sync` on it waits for every append queued before.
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
    CSVWriteResult appendSynchronously(const LogEntry& entry, const std::filesystem::path& folder,
                                       bool onlyIfMissing);
    CSVWriteResult write(const LogEntry& entry, const std::filesystem::path& folder,
                         bool onlyIfMissing = false);

    const ZoneSource zone_;
    Locked<ResultHandler> resultHandler_;
    // Last: its destructor finishes the appends already queued while the rest still lives.
    SerialQueue queue_;
};

} // namespace vantorel
