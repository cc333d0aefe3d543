#pragma once

#include "app/history/CSVRowJournal.h"
#include "app/history/JournaledEntry.h"
#include "app/history/LineFile.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantorel {

// The scan log's entries since the last whole save of the history, one line each, appended
// and synced before the phone hears the outcome; a killed app replays them at its next start.
// Beside it, the CSV rows still owed by entries the history holds: only what a row needs, and
// at most a bounded number of them. Safe from any thread; an entry's line never waits for the
// owed rows.
class ScanJournal : public CSVRowJournal {
  public:
    // As fdatasync: 0, or -1 with errno set.
    using SyncFile = std::function<int(int fd)>;
    // Owed rows kept: more than a whole day of scanning at one scan every two seconds.
    static constexpr std::size_t defaultMaxOwedRows = 50'000;
    struct Options {
        std::size_t maxOwedRows = defaultMaxOwedRows;
        // How a CSV file is synced before rows in it are let go; fdatasync when empty.
        SyncFile syncRowFile = nullptr;
        // Runs while the owed rows' file is rewritten; for tests.
        std::function<void()> rewritingOwedRows = nullptr;
    };

    // Touch no file.
    explicit ScanJournal(std::filesystem::path file);
    ScanJournal(std::filesystem::path file, Options options);
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    const std::filesystem::path& file() const { return lines_.file(); }
    // Where the rows owed by saved entries are kept.
    static std::filesystem::path owedRowsFile(const std::filesystem::path& journalFile);

    // The entries a previous run left, oldest first; a line cut short by a kill is dropped.
    // The file is rewritten to hold just them, so later appends start on a line of their own.
    // Rows owed before are read too (owedRows). A file that cannot be read is set aside and
    // read again at the next start, never emptied. Failures are logged; what could be read is
    // returned.
    std::vector<JournaledEntry> recover();
    // Appends the entry with the place of the CSV row it owes (none: it owes none) and syncs
    // it; throws PosixError when it is not on disk. A line with a place owes its row until
    // rowsWritten names it; one whose row is written nowhere is owed at once.
    void append(const LogEntry& entry, const std::optional<CSVRowPlace>& row = std::nullopt);
    // Forgets the entries with these ids, which a saved history now holds: the file shrinks to
    // the entries still outside it. The CSV files their rows went to are synced first, as the
    // lines were the rows' only synced copy; a row written after that sync began waits for a
    // later one, and a row whose file could not be synced is owed like one not written, marked
    // so. A row owed moves to the owed rows with only what it needs, and its line goes; a line
    // whose row is still on its way stays. Returns the ids of `saved` that stay. Throws
    // PosixError; the entries then stay.
    std::vector<Uuid> settle(std::span<const Uuid> saved);

    void place(std::span<const OwedRow> moved) override;
    void rowsWritten(std::span<const Uuid> written) override;
    void owe(std::span<const OwedRow> owed) override;
    std::vector<OwedRow> owedRows() override;
    bool owesRows() override;
    int syncRowFile(int fd) override;

  private:
    enum class RowState {
        none,    // owes no row, or its row is in its file
        pending, // its row is on its way, or a start's repair is seeing to it
        owed,    // its row could not be written, or not be looked for
    };
    struct Line {
        LogEntry entry;
        std::string text;
        RowState state = RowState::none;
        std::optional<CSVRowPlace> row;
        bool lookFirst = false;
    };

    // Holding owedLock_: the rows among `rows` whose entries have lines. No line but a new
    // one comes meanwhile, nor goes.
    std::vector<const OwedRow*> ofLines(std::span<const OwedRow> rows);
    // Holding linesLock_.
    void rewriteLines();
    // Holding owedLock_.
    void rewriteOwed();
    void keepWithinBound();
    // The owed row with this id, or null.
    OwedRow* owedRow(const Uuid& id);
    void indexOwed();

    const Options options_;
    // Taken before linesLock_ when both are. A line's append takes linesLock_ alone, so it
    // never waits for the owed rows' file.
    std::mutex owedLock_;
    std::mutex linesLock_;
    // Under linesLock_: the journal and what it holds, in order.
    LineFile lines_;
    std::vector<Line> journaled_;
    // Under owedLock_: the owed rows' file and what it holds, in order.
    LineFile owedFile_;
    std::vector<OwedRow> owed_;
    // Where each of owed_ is: tens of thousands are looked up one by one.
    std::unordered_map<Uuid, std::size_t> owedAt_;
};

} // namespace vantorel
