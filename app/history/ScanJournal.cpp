#include "app/history/ScanJournal.h"

#include "app/history/StateDocument.h"
#include "app/history/WholeFile.h"
#include "core/base/DecodingError.h"
#include "core/base/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <set>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger persistence("dev.uzuvazi.vidurido.mac", "persistence");
    return persistence;
}

std::string lineOf(const LogEntry& entry, const std::optional<CSVRowPlace>& row, bool lookFirst) {
    return StateDocument::encodeJournalLine(entry, row, lookFirst) + "\n";
}

bool contains(std::span<const Uuid> ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string countOf(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// No name holds it any more.
bool unlinked(FileSystem& fileSystem, const CSVWrittenFile& written) {
    struct stat info {};
    return fileSystem.fstat(written.descriptor.get(), info) == 0 && info.st_nlink == 0;
}

} // namespace

ScanJournal::ScanJournal(std::filesystem::path file) : ScanJournal(std::move(file), Options{}) {}

ScanJournal::ScanJournal(std::filesystem::path file, Options options, std::shared_ptr<FileSystem> fileSystem)
    : options_(std::move(options)), fileSystem_(std::move(fileSystem)), lines_(file, *fileSystem_),
      owedFile_(owedRowsFile(file), *fileSystem_) {}

std::filesystem::path ScanJournal::owedRowsFile(const std::filesystem::path& journalFile) {
    return journalFile.parent_path() / "csv.owed";
}

std::vector<JournaledEntry> ScanJournal::recover(std::span<const std::string> cleared) {
    std::scoped_lock guard(owedLock_, linesLock_);
    journaled_.clear();
    owed_.clear();
    owedAt_.clear();
    aside_.clear();
    // A row is in both files for a moment when it leaves the journal for the owed rows: the two
    // are read, set aside and folded back together, or a row written from one and let go would
    // come back from the other. Copies set aside at earlier starts come first: they are older.
    std::vector<std::string> lines, owed;
    const auto take = [](std::vector<std::string>& into, std::vector<std::string> more) {
        into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    // Whether each line comes from a copy cleared with the log.
    std::vector<bool> clearedLine;
    int linesError = 0, owedError = 0;
    std::optional<std::vector<std::string>> ownLines = lines_.read(linesError);
    std::optional<std::vector<std::string>> ownOwed = owedFile_.read(owedError);
    // A copy a power cut left while it was let go is in the files already: read it without them,
    // or them without it, and rows written and let go from one come back from the other. So all
    // are read together, or none is taken and the files go aside beside the copies.
    struct Copy {
        std::string mark;
        std::vector<std::string> lines, owed;
    };
    std::vector<Copy> copies;
    bool allRead = ownLines && ownOwed;
    // The newest copy, when it could be read: the files' lines may join it rather than make
    // one more copy at every start while an older one stays unreadable.
    std::optional<std::string> newestRead;
    for (const std::string& mark : marksOfCopies()) {
        aside_.push_back(mark);
        newestRead.reset();
        if (!ownLines || !ownOwed) {
            continue;
        }
        std::optional<std::vector<std::string>> copiedLines = lines_.readCopy(mark);
        std::optional<std::vector<std::string>> copiedOwed = owedFile_.readCopy(mark);
        if (copiedLines && copiedOwed) {
            copies.push_back({mark, std::move(*copiedLines), std::move(*copiedOwed)});
            newestRead = mark;
        } else {
            allRead = false;
        }
    }
    if (allRead) {
        aside_.clear();
        for (Copy& copy : copies) {
            const bool wasCleared = std::find(cleared.begin(), cleared.end(), copy.mark) != cleared.end();
            clearedLine.insert(clearedLine.end(), copy.lines.size(), wasCleared);
            take(lines, std::move(copy.lines));
            take(owed, std::move(copy.owed));
            lines_.fold(copy.mark);
            owedFile_.fold(copy.mark);
        }
        take(lines, std::move(*ownLines));
        take(owed, std::move(*ownOwed));
    } else if (ownLines && ownOwed && ownLines->empty() && ownOwed->empty()) {
        // Nothing of this run's to keep apart from the copy not read: no copy of nothing.
        logger().error("a copy of the scan journal set aside at an earlier start could not be read, "
                       "trying again at the next start");
    } else if (ownLines && ownOwed && newestRead &&
               std::find(cleared.begin(), cleared.end(), *newestRead) == cleared.end() &&
               addToCopy(*newestRead, *ownLines, *ownOwed)) {
        logger().error("a copy of the scan journal set aside at an earlier start could not be read, "
                       "keeping the journal's lines with the copy set aside after it");
    } else {
        if (ownLines && ownOwed) {
            logger().error("a copy of the scan journal set aside at an earlier start could not be read, "
                           "setting the journal aside beside it");
        }
        const bool linesUnread = !ownLines;
        if (const std::optional<std::string> mark = setAsideUnread(
                linesUnread || ownOwed ? lines_ : owedFile_, linesUnread || ownOwed ? owedFile_ : lines_,
                linesUnread ? linesError : owedError)) {
            aside_.push_back(*mark);
        }
    }
    clearedLine.resize(lines.size(), false);

    std::vector<JournaledEntry> entries;
    std::unordered_map<Uuid, std::size_t> lineAt;
    int unreadable = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& text = lines[index];
        try {
            JournaledEntry entry = StateDocument::decodeJournalLine(text);
            entry.cleared = clearedLine[index];
            // A row a killed run wrote may still be only in memory, like the new rows; one that
            // may be missing is pending until the start's repair has seen to it. An older app's
            // line says nothing of its row, so it may owe one too.
            const bool owes = entry.row.has_value() || !entry.rowRecorded;
            Line line{entry.entry, text + "\n", owes ? RowState::pending : RowState::none, entry.row,
                      entry.lookFirst};
            // Read twice when a copy came back after a power cut: the later line knows more.
            if (const auto at = lineAt.find(entry.entry.id); at != lineAt.end()) {
                entry.cleared = entry.cleared || entries[at->second].cleared;
                journaled_[at->second] = std::move(line);
                entries[at->second] = std::move(entry);
            } else {
                lineAt.emplace(entry.entry.id, journaled_.size());
                journaled_.push_back(std::move(line));
                entries.push_back(std::move(entry));
            }
        } catch (const DecodingError&) {
            ++unreadable;
        }
    }
    if (unreadable > 0) {
        logger().error("skipped " + std::to_string(unreadable) + " unreadable lines of the scan journal");
    }
    int unreadableOwed = 0;
    for (const std::string& text : owed) {
        try {
            OwedRow row = StateDocument::decodeOwedRow(text);
            // Kept twice when a save stopped half-way: the later one knows more.
            if (OwedRow* earlier = owedRow(row.id)) {
                *earlier = std::move(row);
            } else {
                owedAt_.emplace(row.id, owed_.size());
                owed_.push_back(std::move(row));
            }
        } catch (const DecodingError&) {
            ++unreadableOwed;
        }
    }
    if (unreadableOwed > 0) {
        monthfiles::logger().error("skipped " + std::to_string(unreadableOwed) + " unreadable lines of " +
                                   owedFile_.file().string() + ", CSV rows owed since before");
    }
    // Stopped between keeping a line's row apart and letting the line go: the row is the owed
    // rows' now, and the line says so, or it would decide the row again once the owed row went.
    for (std::size_t i = 0; i < journaled_.size(); ++i) {
        Line& line = journaled_[i];
        if (line.row && owedRow(line.entry.id)) {
            line.state = RowState::none;
            line.row.reset();
            line.lookFirst = false;
            line.text = lineOf(line.entry, std::nullopt, false);
            entries[i].row.reset();
            entries[i].rowRecorded = true;
            entries[i].lookFirst = false;
        }
    }
    bool tidied = false;
    try {
        rewriteLines();
        if (unreadableOwed > 0 || owedFile_.foldsCopies()) {
            rewriteOwed();
        }
        tidied = true;
    } catch (const std::exception& error) {
        logger().error("could not tidy the scan journal: " + std::string(error.what()));
    }
    // Until both hold what the copies held, and the copies are gone for good, nothing may leave.
    if (!tidied || !lines_.letCopiesGo() || !owedFile_.letCopiesGo()) {
        keepBothAsTheyAre(EIO);
    }
    try {
        keepWithinBound();
    } catch (const std::exception& error) {
        monthfiles::logger().error("could not tidy " + owedFile_.file().string() + ": " + error.what());
    }
    return entries;
}

std::vector<std::string> ScanJournal::marksOfCopies() {
    std::vector<std::string> marks = lines_.copies();
    for (std::string& mark : owedFile_.copies()) {
        if (std::find(marks.begin(), marks.end(), mark) == marks.end()) {
            marks.push_back(std::move(mark));
        }
    }
    // "<seconds>" or "<seconds>-<n>", oldest first.
    const auto order = [](const std::string& mark) {
        const std::size_t dash = mark.find('-');
        return std::pair(std::strtoull(mark.c_str(), nullptr, 10),
                         dash == std::string::npos ? 0 : std::strtoull(mark.c_str() + dash + 1, nullptr, 10));
    };
    std::sort(marks.begin(), marks.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(order(a), a) < std::pair(order(b), b);
    });
    return marks;
}

std::vector<std::string> ScanJournal::copiesAside() {
    std::scoped_lock guard(owedLock_, linesLock_);
    return aside_;
}

std::optional<std::string> ScanJournal::setAsideUnread(LineFile& unread, LineFile& other, int error) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string mark = std::to_string(seconds);
    for (int n = 1; unread.hasCopy(mark) || other.hasCopy(mark); ++n) {
        mark = std::to_string(seconds) + "-" + std::to_string(n);
    }
    if (!unread.setAsideUnread(mark, error)) {
        keepBothAsTheyAre(error);
        return std::nullopt;
    }
    if (!other.setAsideUnread(mark, 0)) {
        other.keepAsItIs(error);
    }
    return mark;
}

bool ScanJournal::addToCopy(const std::string& mark, std::span<const std::string> lines,
                            std::span<const std::string> owed) {
    const auto joined = [](std::span<const std::string> texts) {
        std::string bytes;
        for (const std::string& text : texts) {
            bytes += text + "\n";
        }
        return bytes;
    };
    if (!lines_.addToCopy(mark, joined(lines)) || !owedFile_.addToCopy(mark, joined(owed))) {
        return false;
    }
    // Emptied only now: a stop before leaves the lines in both, read twice and taken once.
    try {
        lines_.rewrite({});
        owedFile_.rewrite({});
    } catch (const std::exception& error) {
        logger().error("could not empty the scan journal, whose lines are kept with a copy: " +
                       std::string(error.what()));
        keepBothAsTheyAre(EIO);
    }
    return true;
}

void ScanJournal::keepBothAsTheyAre(int error) {
    lines_.keepAsItIs(error);
    owedFile_.keepAsItIs(error);
}

void ScanJournal::append(const LogEntry& entry, const std::optional<CSVRowPlace>& row) {
    const RowState state = !row ? RowState::none : row->offset ? RowState::pending : RowState::owed;
    Line line{entry, lineOf(entry, row, false), state, row, false, state == RowState::pending};
    std::lock_guard guard(linesLock_);
    lines_.append(line.text);
    journaled_.push_back(std::move(line));
}

std::vector<const OwedRow*> ScanJournal::ofLines(std::span<const OwedRow> rows) {
    std::unordered_set<Uuid> ids;
    {
        std::lock_guard guard(linesLock_);
        for (const Line& line : journaled_) {
            ids.insert(line.entry.id);
        }
    }
    std::vector<const OwedRow*> found;
    for (const OwedRow& row : rows) {
        if (ids.contains(row.id)) {
            found.push_back(&row);
        }
    }
    return found;
}

void ScanJournal::rowsWritten(std::span<const Uuid> written) {
    markWritten(written, nullptr);
}

void ScanJournal::rowsWrittenTo(std::span<const Uuid> written, const std::shared_ptr<CSVWrittenFile>& file) {
    markWritten(written, file);
}

void ScanJournal::markWritten(std::span<const Uuid> written, const std::shared_ptr<CSVWrittenFile>& file) {
    const std::unordered_set<Uuid> gone(written.begin(), written.end());
    std::lock_guard owedGuard(owedLock_);
    {
        std::lock_guard guard(linesLock_);
        for (Line& line : journaled_) {
            if (line.state != RowState::none && gone.contains(line.entry.id)) {
                line.state = RowState::none;
                line.writtenTo = file;
            }
        }
    }
    if (std::none_of(written.begin(), written.end(), [&](const Uuid& id) { return owedAt_.contains(id); })) {
        return;
    }
    std::erase_if(owed_, [&](const OwedRow& owed) { return gone.contains(owed.id); });
    indexOwed();
    try {
        rewriteOwed();
    } catch (const std::exception& error) {
        // Harmless: each was given its place before it was written, and is found there.
        monthfiles::logger().error("could not let go of CSV rows written in " + owedFile_.file().string() +
                                   ": " + error.what());
    }
}

void ScanJournal::place(std::span<const OwedRow> moved) {
    std::lock_guard owedGuard(owedLock_);
    if (const std::vector<const OwedRow*> ofLine = ofLines(moved); !ofLine.empty()) {
        std::lock_guard guard(linesLock_);
        for (const OwedRow* row : ofLine) {
            for (Line& line : journaled_) {
                if (line.entry.id == row->id) {
                    line.row = row->row;
                    line.lookFirst = row->lookFirst;
                    line.text = lineOf(line.entry, line.row, line.lookFirst);
                }
            }
        }
        rewriteLines();
    }
    bool owedChanged = false;
    for (const OwedRow& row : moved) {
        if (OwedRow* owed = owedRow(row.id)) {
            *owed = row;
            owedChanged = true;
        }
    }
    if (owedChanged) {
        rewriteOwed();
    }
}

void ScanJournal::owe(std::span<const OwedRow> owedRows) {
    std::lock_guard owedGuard(owedLock_);
    if (const std::vector<const OwedRow*> ofLine = ofLines(owedRows); !ofLine.empty()) {
        std::lock_guard guard(linesLock_);
        bool linesChanged = false;
        for (const OwedRow* row : ofLine) {
            for (Line& line : journaled_) {
                if (line.entry.id != row->id || line.state == RowState::none) {
                    continue;
                }
                line.state = RowState::owed;
                if (line.row != row->row || line.lookFirst != row->lookFirst) {
                    line.row = row->row;
                    line.lookFirst = row->lookFirst;
                    line.text = lineOf(line.entry, line.row, line.lookFirst);
                    linesChanged = true;
                }
            }
        }
        if (linesChanged) {
            rewriteLines();
        }
    }
    bool owedChanged = false;
    for (const OwedRow& row : owedRows) {
        if (OwedRow* owed = owedRow(row.id); owed && *owed != row) {
            *owed = row;
            owedChanged = true;
        }
    }
    if (owedChanged) {
        rewriteOwed();
    }
}

std::vector<OwedRow> ScanJournal::owedRows() {
    std::lock_guard owedGuard(owedLock_);
    std::vector<OwedRow> rows = owed_;
    std::lock_guard guard(linesLock_);
    for (const Line& line : journaled_) {
        if (line.state == RowState::owed && line.row) {
            rows.push_back(OwedRow{line.entry.id, *line.row, line.lookFirst});
        }
    }
    return rows;
}

bool ScanJournal::owesRows() {
    std::lock_guard owedGuard(owedLock_);
    std::lock_guard guard(linesLock_);
    return !owed_.empty() || std::any_of(journaled_.begin(), journaled_.end(),
                                         [](const Line& line) { return line.state == RowState::owed; });
}

std::vector<Uuid> ScanJournal::settle(std::span<const Uuid> saved) {
    const auto isSaved = [&](const Line& line) { return contains(saved, line.entry.id); };
    const auto rowFile = [](const Line& line) {
        return line.row && line.row->offset ? std::optional(line.row->file) : std::nullopt;
    };
    // Only rows written before their files' sync began may go with their lines: one written
    // while it runs may have missed it, and waits for the next save. A file that no longer holds
    // a row where it was written keeps its rows owed, for the repair to find or write again.
    struct Written {
        Uuid id;
        std::uint64_t offset = 0;
        std::string text;
    };
    struct File {
        std::filesystem::path path;
        std::shared_ptr<CSVWrittenFile> writtenTo;
        std::vector<Written> rows;
    };
    std::vector<File> files;
    std::unordered_set<Uuid> written;
    {
        std::lock_guard guard(linesLock_);
        for (const Line& line : journaled_) {
            const std::optional<std::filesystem::path> file = rowFile(line);
            if (isSaved(line) && line.state == RowState::none && file) {
                written.insert(line.entry.id);
                auto in = std::find_if(files.begin(), files.end(), [&](const File& f) {
                    return f.path == *file && f.writtenTo == line.writtenTo;
                });
                if (in == files.end()) {
                    in = files.insert(files.end(), {*file, line.writtenTo, {}});
                }
                if (line.placedHere) {
                    in->rows.push_back(Written{line.entry.id, *line.row->offset, line.row->text});
                }
            }
        }
    }
    // Holding no lock: a slow disk must not hold up the next scan's line. After a writeback
    // error the lines are the only sure copy of the rows; and Linux may mark the failed pages
    // clean, so that the rows read back, and a later sync succeeds, without them on disk.
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<CSVWrittenFile>>> unsynced;
    std::vector<bool> syncFailed;
    std::vector<std::shared_ptr<CSVWrittenFile>> retried;
    // Rows of a file an editor's save replaced, found in the file at the name and synced there;
    // and those that file, synced under its name, does not hold.
    std::unordered_set<Uuid> foundAtTheName, notAtTheName;
    for (const File& file : files) {
        std::vector<monthfiles::Held> held;
        for (const Written& row : file.rows) {
            held.push_back({row.offset, row.text});
        }
        struct stat named {};
        const bool nameHeld = file.writtenTo && fileSystem_->stat(file.path, named) == 0;
        const bool atItsName = !file.writtenTo || (nameHeld && named.st_dev == file.writtenTo->device &&
                                                   named.st_ino == file.writtenTo->inode);
        if (!atItsName && nameHeld && !file.writtenTo->nameVacated && !file.rows.empty()) {
            // An editor's save put another file at the name, most likely with these rows in it,
            // maybe shifted. Looked for there now, not by a later repair: the person may move that
            // file away meanwhile, and the repair would then write them at the name a second time.
            std::vector<std::pair<Uuid, std::string_view>> rows;
            for (const Written& row : file.rows) {
                rows.emplace_back(row.id, row.text);
            }
            // Lines of rows this run wrote to that file are theirs, however alike.
            std::vector<std::uint64_t> theirs;
            for (const File& other : files) {
                if (other.path == file.path && other.writtenTo && other.writtenTo->device == named.st_dev &&
                    other.writtenTo->inode == named.st_ino) {
                    for (const Written& row : other.rows) {
                        theirs.push_back(row.offset);
                    }
                }
            }
            const FoundAtTheName found = syncFoundAtTheName(file.path, named, rows, theirs);
            foundAtTheName.insert(found.found.begin(), found.found.end());
            notAtTheName.insert(found.missing.begin(), found.missing.end());
        }
        if (!atItsName && !nameHeld && file.writtenTo->replaced && unlinked(*fileSystem_, *file.writtenTo) &&
            !file.rows.empty()) {
            // An editor's save replaced the file, and the person moved the one it saved before
            // this save could look there: the rows are in no file for sure. They go at the end of
            // the month's file again, not where a row of ours may stand now.
            for (const Written& row : file.rows) {
                notAtTheName.insert(row.id);
            }
            monthfiles::logger().notice(
                "writing " + countOf(file.rows.size(), "CSV row", "CSV rows") + " again in " +
                file.path.string() + ": an editor's save replaced the file they were written to");
            continue;
        }
        if (atItsName && file.writtenTo && file.writtenTo->nameSynced) {
            csvNames_.note(file.path, file.writtenTo->device, file.writtenTo->inode);
        }
        if (const std::optional<monthfiles::NotSynced> failure =
                atItsName ? monthfiles::syncFile(*fileSystem_, file.path, {}, held, &csvNames_,
                                                 file.writtenTo.get())
                          : syncMovedFile(file.path, *file.writtenTo, held)) {
            if (!atItsName && failure->syncFailed) {
                // Owed, the repair would write them at the name, into another file: while this
                // run holds the one they went to, their lines stay for a later save to write
                // them again there. After a stop the start's repair sees to them.
                monthfiles::logger().error(failure->description +
                                           ", keeping its rows journaled until they are written there again");
                retried.push_back(file.writtenTo);
                continue;
            }
            if (failure->replaced) {
                const std::size_t rows = file.rows.size();
                monthfiles::logger().notice(
                    failure->description + " after " +
                    (rows == 0 ? std::string("rows were") : countOf(rows, "row was", "rows were")) +
                    " written to it: " + (rows == 1 ? "the row is" : "they are") +
                    " looked for there, and written again if missing");
            } else {
                monthfiles::logger().error(failure->description + ", keeping its rows owed until they are " +
                                           (failure->syncFailed ? "written there again" : "seen there again"));
            }
            unsynced.emplace_back(file.path, file.writtenTo);
            syncFailed.push_back(failure->syncFailed);
        }
    }
    // The order of writes: the rows owed are appended to the owed rows, synced, before their
    // lines go; then the journal is replaced, synced, without the lines that left. A stop in
    // between finds a row both owed and journaled, and keeps the owed one.
    std::lock_guard owedGuard(owedLock_);
    std::vector<Uuid> leaving;
    std::vector<OwedRow> moving;
    std::string movingText;
    bool linesChanged = false;
    {
        std::lock_guard guard(linesLock_);
        for (Line& line : journaled_) {
            if (!isSaved(line)) {
                continue;
            }
            if (line.state == RowState::none && rowFile(line)) {
                if (!written.contains(line.entry.id) ||
                    (line.writtenTo &&
                     std::find(retried.begin(), retried.end(), line.writtenTo) != retried.end())) {
                    continue;
                }
                const auto failed = std::find_if(unsynced.begin(), unsynced.end(), [&](const auto& file) {
                    return file.first == line.row->file && file.second == line.writtenTo;
                });
                if (notAtTheName.contains(line.entry.id)) {
                    // Not in the file at the name, whose name is synced: it goes at its end, with
                    // nothing to look for, nor a place another row of ours may hold now.
                    line.state = RowState::owed;
                    line.row = monthfiles::unplaced(OwedRow{line.entry.id, *line.row}, line.row->file).row;
                    line.lookFirst = false;
                    line.text = lineOf(line.entry, line.row, false);
                    linesChanged = true;
                } else if (failed != unsynced.end() && !foundAtTheName.contains(line.entry.id)) {
                    line.state = RowState::owed;
                    if (syncFailed[static_cast<std::size_t>(failed - unsynced.begin())]) {
                        line.row->syncFailed = true;
                        line.text = lineOf(line.entry, line.row, line.lookFirst);
                        linesChanged = true;
                    }
                }
            }
            if (line.state == RowState::none) {
                leaving.push_back(line.entry.id);
            } else if (line.state == RowState::owed && line.row) {
                // Kept apart with only what the row needs: the history holds the entry now.
                const OwedRow owed{line.entry.id, *line.row, line.lookFirst};
                if (const std::optional<std::string> text = StateDocument::encodeOwedRow(owed)) {
                    movingText += *text + "\n";
                    moving.push_back(owed);
                }
            }
        }
    }
    if (!moving.empty()) {
        try {
            owedFile_.append(movingText);
        } catch (const std::exception& error) {
            // Their lines stay, and hold the rows.
            monthfiles::logger().error("could not keep CSV rows owed in " + owedFile_.file().string() + ": " +
                                       error.what());
            moving.clear();
        }
    }
    std::vector<Uuid> staying;
    {
        // Lines only came meanwhile: whatever changes a row takes owedLock_.
        std::lock_guard guard(linesLock_);
        for (OwedRow& owed : moving) {
            leaving.push_back(owed.id);
            owedAt_.emplace(owed.id, owed_.size());
            owed_.push_back(std::move(owed));
        }
        const auto before = journaled_.size();
        std::erase_if(journaled_, [&](const Line& line) { return contains(leaving, line.entry.id); });
        if (journaled_.size() != before || linesChanged) {
            rewriteLines();
        }
        for (const Line& line : journaled_) {
            if (isSaved(line)) {
                staying.push_back(line.entry.id);
            }
        }
    }
    keepWithinBound();
    return staying;
}

ScanJournal::FoundAtTheName
ScanJournal::syncFoundAtTheName(const std::filesystem::path& file, const struct stat& named,
                                std::span<const std::pair<Uuid, std::string_view>> rows,
                                std::span<const std::uint64_t> theirs) {
    int error = 0;
    const std::optional<std::string> bytes = readWholeFile(*fileSystem_, file, error);
    if (!bytes) {
        return {};
    }
    // Each row claims a line of its own after the header, as the repair's look does.
    std::vector<std::uint64_t> starts;
    for (std::size_t start = bytes->find('\n'); start != std::string::npos && start + 1 < bytes->size();
         start = bytes->find('\n', start + 1)) {
        starts.push_back(start + 1);
    }
    std::set<std::uint64_t> claimed(theirs.begin(), theirs.end());
    std::vector<monthfiles::Held> held;
    FoundAtTheName outcome;
    for (const auto& [id, text] : rows) {
        const auto at = std::find_if(starts.begin(), starts.end(), [&](std::uint64_t start) {
            return std::string_view(*bytes).substr(start).starts_with(text) && !claimed.contains(start);
        });
        if (at == starts.end()) {
            outcome.missing.push_back(id);
            continue;
        }
        claimed.insert(*at);
        held.push_back({*at, text});
        outcome.found.push_back(id);
    }
    // Synced, the name too, and still the file read: a power cut can no longer bring back the
    // file the rows were written to, so what this one lacks is missing.
    struct stat after {};
    if (const std::optional<monthfiles::NotSynced> failure =
            monthfiles::syncFile(*fileSystem_, file, {}, held, &csvNames_)) {
        if (failure->replaced) {
            monthfiles::logger().notice(failure->description + " while its rows were looked for there: "
                                        "they are looked for again later");
        } else {
            monthfiles::logger().error(failure->description + ", keeping its rows owed");
        }
        return {};
    }
    if (fileSystem_->stat(file, after) != 0 || after.st_dev != named.st_dev || after.st_ino != named.st_ino) {
        return {};
    }
    if (!outcome.found.empty()) {
        monthfiles::logger().notice(
            "found " + countOf(outcome.found.size(), "CSV row", "CSV rows") + " in " + file.string() +
            ", which an editor's save put in the place of the file they were written to");
    }
    return outcome;
}

std::optional<monthfiles::NotSynced> ScanJournal::syncMovedFile(const std::filesystem::path& file,
                                                                CSVWrittenFile& written,
                                                                std::span<const monthfiles::Held> held) {
    const int fd = written.descriptor.get();
    struct stat info {};
    if (const int failed = fileSystem_->fstat(fd, info); failed != 0) {
        return monthfiles::NotSynced{"could not look at the CSV log once at " + file.string() + ": " +
                                         monthfiles::described(-failed),
                                     false};
    }
    struct stat named {};
    if (!written.nameVacated && fileSystem_->stat(file, named) == 0) {
        // An editor's save put another file at the name: the row belongs in that one.
        return monthfiles::NotSynced{"the CSV log " + file.string() + " was saved by another program", false,
                                     true};
    }
    if (info.st_nlink == 0) {
        return std::nullopt; // deleted, and its rows with it: the person's choice
    }
    // Moved away: its rows stay in it, once, kept there for good. Linux may mark the pages of a
    // failed sync clean, so a later sync alone proves nothing: they are written again first,
    // through this descriptor, for the name now belongs to another file.
    if (written.writeAgain && !held.empty()) {
        // From the first row still held: what comes before it may be on disk alone, and a power
        // cut between the cut and the write must not take it.
        const auto first = std::min_element(held.begin(), held.end(),
                                            [](const auto& a, const auto& b) { return a.offset < b.offset; });
        if (const int error = monthfiles::writeAgainFrom(*fileSystem_, fd, first->offset, written.cutBack); error != 0) {
            return monthfiles::NotSynced{
                "could not write the CSV rows again in the CSV log moved away from " + file.string() + ": " +
                    monthfiles::described(error),
                true};
        }
    }
    if (const int synced = fileSystem_->fdatasync(fd); synced != 0) {
        written.writeAgain = true;
        return monthfiles::NotSynced{"could not sync the CSV log moved away from " + file.string() + ": " +
                                         monthfiles::described(-synced),
                                     true};
    }
    written.writeAgain = false;
    // Moved within the folder, maybe a file an editor's save made whose name was never synced:
    // its rows go with their lines only once a power cut cannot take its name.
    if (const int synced = SecureFile::syncFolder(file.parent_path(), *fileSystem_); synced != 0) {
        return monthfiles::NotSynced{"could not sync the CSV folder " + file.parent_path().string() + ": " +
                                         monthfiles::described(-synced),
                                     true};
    }
    return std::nullopt;
}

void ScanJournal::keepWithinBound() {
    const std::size_t bound = std::max<std::size_t>(options_.maxOwedRows, 1);
    if (owed_.size() <= bound) {
        return;
    }
    // An eighth at once, so that a long outage does not cost every save a rewrite of the rows.
    const std::size_t kept = bound - bound / 8;
    const std::size_t dropped = owed_.size() - kept;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < dropped; ++i) {
        const std::string file = owed_[i].row.file.string();
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            files.push_back(file);
        }
    }
    owed_.erase(owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(dropped));
    indexOwed();
    std::string names;
    for (const std::string& file : files) {
        names += (names.empty() ? "" : ", ") + file;
    }
    monthfiles::logger().error("dropped the " + countOf(dropped, "oldest CSV row", "oldest CSV rows") +
                               " not written for a long time (" + names + "), keeping the newest " +
                               std::to_string(kept) + " to write once the CSV folder takes rows again");
    rewriteOwed();
}

OwedRow* ScanJournal::owedRow(const Uuid& id) {
    const auto at = owedAt_.find(id);
    return at == owedAt_.end() ? nullptr : &owed_[at->second];
}

void ScanJournal::indexOwed() {
    owedAt_.clear();
    for (std::size_t i = 0; i < owed_.size(); ++i) {
        owedAt_.emplace(owed_[i].id, i);
    }
}

void ScanJournal::rewriteLines() {
    std::string bytes;
    for (const Line& line : journaled_) {
        bytes += line.text;
    }
    lines_.rewrite(bytes);
}

void ScanJournal::rewriteOwed() {
    std::string bytes;
    for (const OwedRow& owed : owed_) {
        if (const std::optional<std::string> text = StateDocument::encodeOwedRow(owed)) {
            bytes += *text + "\n";
        }
    }
    owedFile_.rewrite(bytes);
}

} // namespace vantorel
