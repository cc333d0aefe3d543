#pragma once

#include "app/history/LogEntry.h"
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
    std::vector<LogEntry> recover();
    // Appends the entry and syncs it; throws PosixError when it is not on disk.
    void append(const LogEntry& entry);
    // Forgets the entries with these ids, which a saved history now holds: the file shrinks
    // to the entries still outside it. Throws PosixError; the entries then stay.
    void settle(std::span<const Uuid> saved);

  private:
    struct Line {
        Uuid id;
        std::string text;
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
