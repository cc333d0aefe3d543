#pragma once

#include "app/history/JournaledEntry.h"
#include "app/runtime/Descriptor.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// The scan log's entries since the last whole save of the history, one line each, appended
// and synced before the phone hears the outcome; a killed app replays them at its next start.
// Safe from any thread.
class ScanJournal {
  public:
    // Touches no file.
    explicit ScanJournal(std::filesystem::path file);
    ~ScanJournal();
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The entries a previous run left, oldest first; a line cut short by a kill is dropped.
    // The file is rewritten to hold just them, so later appends start on a line of their own.
    // Failures are logged; what could be read is returned.
    std::vector<JournaledEntry> recover();
    // Appends the entry with the place of the CSV row it owes (none: it owes none) and syncs
    // it; throws PosixError when it is not on disk. A line with a place owes its row until
    // rowsWritten names it.
    void append(const LogEntry& entry, const std::optional<CSVRowPlace>& row = std::nullopt);
    // The rows of these entries are in their files (maybe not yet synced): their lines may go.
    // Also for rows no longer wanted.
    void rowsWritten(std::span<const Uuid> written);
    // Records new places for the rows of these entries, synced, before the rows are written
    // there; entries the journal has let go are passed over. Throws PosixError.
    void place(std::span<const JournaledEntry> moved);
    // Forgets the entries with these ids, which a saved history now holds: the file shrinks
    // to the entries still outside it. The CSV files their rows went to are synced first, as
    // the lines were the rows' only synced copy. A line that still owes its row stays: it is
    // the row's only copy. Returns the ids of `saved` that stay for that. Throws PosixError;
    // the entries then stay.
    std::vector<Uuid> settle(std::span<const Uuid> saved);

  private:
    struct Line {
        Uuid id;
        std::string text;
        // The CSV file the entry's row went to, unsynced.
        std::optional<std::filesystem::path> rowFile;
        // The row is not known to be in its file yet: a recovered line until the start's
        // repair has found or written it, a new one until its row is written.
        bool rowOwed = false;
    };

    // Holding lock_.
    void openForAppending();
    void rewrite();

    const std::filesystem::path file_;
    std::mutex lock_;
    std::optional<Descriptor> appending_; // open from the first append until a rewrite
    // What the file holds, in order.
    std::vector<Line> lines_;
};

} // namespace vantorel
