#pragma once

#include "app/history/CSVWriteResult.h"
#include "app/history/JournaledEntry.h"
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

// The monthly CSV scan log. Rows are written on the logger's own queue, in call order; each
// outcome goes to the result handler, called on that queue.
class CSVLogger {
  public:
    using ResultHandler = std::function<void(CSVWriteResult)>;
    using ZoneSource = std::function<TimeZone()>;
    // Puts an entry's line in the journal, synced, with its row's place (none: it owes no row).
    using Journal = std::function<void(const std::optional<CSVRowPlace>& row)>;
    // Records new places of entries' rows in the journal, synced; throws when it cannot.
    using PlaceAgain = std::function<void(std::span<const JournaledEntry> moved)>;

    static constexpr const char* queueLabel = "dev.uzuvazi.vidurido.mac.csv";

    // `zone` gives the calendar's time zone at each write; tests pass a fixed one.
    explicit CSVLogger(ZoneSource zone = TimeZone::current);
    CSVLogger(const CSVLogger&) = delete;
    CSVLogger& operator=(const CSVLogger&) = delete;

    void setResultHandler(ResultHandler handler);
    // Takes the place at the end of the month's file for the entry's row, hands it to `journal`,
    // then writes the row there, unsynced: the journal line can write it again, and the journal
    // syncs the file before it lets the line go. `journal` is called once, with none when the
    // file cannot be opened. Returns once the row is written (after the rows queued before it).
    // A folder that is not an absolute path fails.
    CSVWriteResult appendJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                   const Journal& journal);
    // At a start, on the queue: writes the rows of `journaled` that are not at their place, each
    // once, after recording their new places through `placeAgain`, and syncs them. An entry
    // whose line says nothing of its row (an older app's) counts as written when the month's
    // file in `folder` holds its text. Returns at once.
    void repair(std::vector<JournaledEntry> journaled, std::filesystem::path folder, PlaceAgain placeAgain);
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
    CSVWriteResult writeJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                  const Journal& journal);
    std::optional<CSVWriteResult> writeMissing(std::span<const JournaledEntry> journaled,
                                               const std::filesystem::path& folder,
                                               const PlaceAgain& placeAgain);
    void report(CSVWriteResult result);

    const ZoneSource zone_;
    Locked<ResultHandler> resultHandler_;
    // Last: its destructor finishes the appends already queued while the rest still lives.
    SerialQueue queue_;
};

} // namespace vantorel
