#pragma once

#include "app/history/CSVMonthFiles.h"
#include "app/history/CSVRowJournal.h"
#include "app/history/JournaledEntry.h"
#include "app/history/LineFile.h"
#include "core/base/FileSystem.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantorel {

// The scan log's entries since the last whole save of the history, one line each, appended
// and synced before the phone hears the outcome; a killed app replays them at its next start.
// Beside it, the CSV rows still owed by entries the history holds: only what a row needs, and
// at most a bounded number of them. Safe from any thread; an entry's line never waits for the
// owed rows.
class ScanJournal : public CSVRowJournal {
  public:
    // Owed rows kept: more than a whole day of scanning at one scan every two seconds.
    static constexpr std::size_t defaultMaxOwedRows = 50'000;
    struct Options {
        std::size_t maxOwedRows = defaultMaxOwedRows;
    };

    // Touch no file.
    explicit ScanJournal(std::filesystem::path file);
    ScanJournal(std::filesystem::path file, Options options,
                std::shared_ptr<FileSystem> fileSystem = FileSystem::live());
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    const std::filesystem::path& file() const { return lines_.file(); }
    // Where the rows owed by saved entries are kept.
    static std::filesystem::path owedRowsFile(const std::filesystem::path& journalFile);

    // The entries a previous run left, oldest first; a line cut short by a kill is dropped.
    // The file is rewritten to hold just them, so later appends start on a line of their own.
    // Rows owed before are read too (owedRows). When either file cannot be read, both are set
    // aside and read again together at a later start, never emptied; when they cannot be moved,
    // both are kept as they are for the run, only added to. Failures are logged; what could be
    // read is returned.
    // Entries from the copies marked `cleared` come back marked so.
    std::vector<JournaledEntry> recover(std::span<const std::string> cleared = {});
    // The marks of the copies still set aside since the last recover, to be read at a later start.
    std::vector<std::string> copiesAside();
    // Appends the entry with the place of the CSV row it owes (none: it owes none) and syncs
    // it; throws PosixError when it is not on disk. A line with a place owes its row until
    // rowsWritten names it; one whose row is written nowhere is owed at once.
    void append(const LogEntry& entry, const std::optional<CSVRowPlace>& row = std::nullopt);
    // Forgets the entries with these ids, which a saved history now holds: the file shrinks to
    // the entries still outside it. The CSV files their rows went to are synced first, as the
    // lines were the rows' only synced copy; a row written after that sync began waits for a
    // later one, and a row whose file could not be synced, or no longer holds it where this run
    // wrote it, is owed like one not written, marked so. Where an editor's save put another file
    // at the name, a row found there on a line of its own (not one of our rows written there)
    // goes once that file and its name are synced: owed, it would be written again at the name
    // if the person moved that file away before the repair; one that file lacks is owed with no
    // place, for an equal row of ours may hold its place now. A file a person moved away keeps
    // the rows this run wrote to it, synced through the descriptor they were written with; a
    // file deleted takes them along. A folder is synced only for a name not synced yet. A row
    // owed moves to the owed rows with only what it needs, and its line goes; a line whose row
    // is still on its way stays. Returns the ids of `saved` that stay. Throws PosixError; the
    // entries then stay.
    std::vector<Uuid> settle(std::span<const Uuid> saved);

    void place(std::span<const OwedRow> moved) override;
    void rowsWritten(std::span<const Uuid> written) override;
    void rowsWrittenTo(std::span<const Uuid> written, const std::shared_ptr<CSVWrittenFile>& file) override;
    void owe(std::span<const OwedRow> owed) override;
    std::vector<OwedRow> owedRows() override;
    bool owesRows() override;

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
        // Its row was placed by this run's writer, and is let go only where it was written: an
        // editor's save may have put a file without it in its place. A start's repair sees to
        // earlier runs' rows.
        bool placedHere = false;
        // The file this run's writer wrote its row through, wherever it is now.
        std::shared_ptr<CSVWrittenFile> writtenTo = nullptr;
    };

    void markWritten(std::span<const Uuid> written, const std::shared_ptr<CSVWrittenFile>& file);
    // Of `rows` (each with its text), those found in `named`, the file at `file` now, each at a
    // line of its own and not at `theirs` (other rows' lines), and those it lacks; told once that
    // file and its name are synced, else neither.
    struct FoundAtTheName {
        std::vector<Uuid> found, missing;
    };
    FoundAtTheName syncFoundAtTheName(const std::filesystem::path& file, const struct stat& named,
                                      std::span<const std::pair<Uuid, std::string_view>> rows,
                                      std::span<const std::uint64_t> theirs);
    // Syncs rows written through a file no longer at their file's name.
    std::optional<monthfiles::NotSynced> syncMovedFile(const std::filesystem::path& file,
                                                       CSVWrittenFile& written,
                                                       std::span<const monthfiles::Held> held);
    // Holding owedLock_: the rows among `rows` whose entries have lines. No line but a new
    // one comes meanwhile, nor goes.
    std::vector<const OwedRow*> ofLines(std::span<const OwedRow> rows);
    // Holding both locks: the marks of the copies of either file set aside unread, oldest first.
    std::vector<std::string> marksOfCopies();
    // Holding both locks: sets aside the file that could not be read and the other with it, or
    // else keeps both as they are.
    // The mark they were set aside under, if they were.
    std::optional<std::string> setAsideUnread(LineFile& unread, LineFile& other, int error);
    void keepBothAsTheyAre(int error);
    // Holding both locks: moves the files' lines (read) to the end of the copy with this mark,
    // and empties the files; false when the copy may not hold them, the files untouched.
    bool addToCopy(const std::string& mark, std::span<const std::string> lines,
                   std::span<const std::string> owed);
    // Holding linesLock_.
    void rewriteLines();
    // Holding owedLock_.
    void rewriteOwed();
    void keepWithinBound();
    // The owed row with this id, or null.
    OwedRow* owedRow(const Uuid& id);
    void indexOwed();

    const Options options_;
    const std::shared_ptr<FileSystem> fileSystem_;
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
    // Under both locks: copiesAside's.
    std::vector<std::string> aside_;
    // Only settle's, which runs on one queue.
    monthfiles::SyncedNames csvNames_;
};

} // namespace vantorel
