#pragma once

#include "app/history/CSVLogger.h"
#include "app/history/ScanJournal.h"
#include "app/history/StateStore.h"

#include "HistoryFixtures.h"
#include "core/base/TimeZone.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::testing {

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline LogEntry scanAt(double date, bool isBatch = false) {
    LogEntry entry = bareEntry(date);
    entry.id = Uuid::random();
    entry.scanId = Uuid::random();
    entry.isBatch = isBatch;
    return entry;
}

inline std::string rowOf(const LogEntry& entry, const TimeZone& zone) {
    return CSV::line(CSVLogger::row(entry, zone), CSVLogger::options());
}

// One run of the app's scan log writers, as the controller wires them: each kept entry's
// journal line with its row's place, then the row; at the start, the journal's replay and the
// repair of the rows. Gone without a save unless told, as after a kill inside the save delay.
class AppRun {
  public:
    AppRun(const std::filesystem::path& support, TimeZone zone, ScanJournal::Options journal = {},
           std::optional<std::filesystem::path> folder = std::nullopt)
        : folder_(folder.value_or(support / "Logs")), zone_(zone),
          store_(support / "state.json", std::chrono::hours(1), nullptr, std::chrono::system_clock::now,
                 std::move(journal)),
          logger_([zone] { return zone; }) {
        logger_.setRowJournal(&store_.rowJournal());
        logger_.setResultHandler([this](CSVWriteResult result) { last_ = result; });
    }

    // With the CSV log on at the start, the rows the journal owes are repaired; a save may
    // come first (the repair is slow) or after it.
    enum class Start { repair, repairThenSave, saveBeforeASlowRepair, csvOff };
    void start(Start how = Start::repair) {
        std::vector<JournaledEntry> journaled;
        loaded_ = store_.load(zone_, &journaled);
        if (how == Start::saveBeforeASlowRepair) {
            store_.flush();
        }
        if (how == Start::csvOff) {
            std::vector<Uuid> ids;
            for (const JournaledEntry& line : journaled) {
                ids.push_back(line.entry.id);
            }
            for (const OwedRow& owed : store_.rowJournal().owedRows()) {
                ids.push_back(owed.id);
            }
            store_.rowJournal().rowsWritten(ids);
        } else if (how != Start::saveBeforeASlowRepair) {
            logger_.repair(std::move(journaled), folder_);
        }
        logger_.flush();
        if (how == Start::repairThenSave || how == Start::csvOff) {
            store_.flush();
        }
    }

    // Keeps the entry as the app does: its journal line with its row's place; the row follows
    // on the logger's queue. The CSV file's length before its row goes to `before`.
    CSVWriteResult place(const LogEntry& entry, std::uint64_t* before = nullptr) {
        return logger_.appendJournaled(entry, folder_, [&](const std::optional<CSVRowPlace>& row) {
            store_.journal(entry, row);
            if (before) {
                *before =
                    row && std::filesystem::exists(row->file) ? std::filesystem::file_size(row->file) : 0;
            }
            return true;
        });
    }

    // Keeps the entry and waits for its row.
    CSVWriteResult keep(const LogEntry& entry, std::uint64_t* before = nullptr) {
        const CSVWriteResult placed = place(entry, before);
        logger_.flush();
        return placed == CSVWriteResult::written ? last_.load() : placed;
    }

    // What a save soon after would do: the history is saved and the journal let go of what
    // it may.
    void save(const std::vector<LogEntry>& entries) {
        PersistedState state;
        for (const LogEntry& entry : entries) {
            state.record(entry, zone_);
            store_.update(state, entry.id);
        }
        store_.flush();
    }

    // The history as the last start found it.
    const PersistedState& loaded() const { return loaded_; }
    CSVLogger& logger() { return logger_; }

  private:
    std::filesystem::path folder_;
    TimeZone zone_;
    StateStore store_;
    CSVLogger logger_;
    std::atomic<CSVWriteResult> last_ = CSVWriteResult::written;
    PersistedState loaded_;
};

} // namespace vantorel::testing
