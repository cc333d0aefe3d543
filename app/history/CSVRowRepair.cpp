#include "app/history/CSVRowRepair.h"

#include "app/history/CSVMonthFiles.h"
#include "app/history/CSVRowFormat.h"
#include "app/history/WholeFile.h"
#include "app/runtime/SecureFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

namespace vantorel {

using namespace monthfiles;

namespace {

// A row without its line end, however an editor saved it.
std::string_view content(std::string_view row) {
    if (row.ends_with('\n')) {
        row.remove_suffix(1);
    }
    if (row.ends_with('\r')) {
        row.remove_suffix(1);
    }
    return row;
}

// "2026-03" when the row's text starts with a date.
std::optional<std::string> monthOf(std::string_view text) {
    if (text.size() < 7 || text[4] != '-') {
        return std::nullopt;
    }
    for (const std::size_t digit : {0, 1, 2, 3, 5, 6}) {
        if (text[digit] < '0' || text[digit] > '9') {
            return std::nullopt;
        }
    }
    return std::string(text.substr(0, 7));
}

// A month's file of the month its row's text starts with, named plainly: a damaged journal
// line must not lead anywhere else. In whichever folder: reading one is harmless.
bool isMonthFile(const CSVRowPlace& place) {
    const std::string name = place.file.filename().string();
    const std::optional<std::string> month = monthOf(place.text);
    return place.file.is_absolute() && place.file == place.file.lexically_normal() && month &&
           name == "scans-" + *month + ".csv";
}

// The month's file in `folder` a row goes to.
std::filesystem::path monthFileIn(const std::filesystem::path& folder, const CSVRowPlace& place) {
    if (const std::optional<std::string> month = monthOf(place.text)) {
        return folder / ("scans-" + *month + ".csv");
    }
    return folder / "scans-0000-00.csv";
}

// Another file has the name than the one opened: an editor saved over it.
bool replacedSince(const SecureFile::AppendTarget& target, const std::filesystem::path& path,
                   FileSystem& fileSystem) {
    struct stat opened {};
    struct stat named {};
    return fileSystem.fstat(target.descriptor.get(), opened) == 0 && fileSystem.stat(path, named) == 0 &&
           (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino);
}

std::string rowsText(std::size_t count, const std::string& when) {
    return std::to_string(count) + (count == 1 ? " CSV row" : " CSV rows") + when;
}

} // namespace

struct CSVRowRepair::MonthFile {
    std::filesystem::path path;
    std::string bytes;
    // Not there, though its folder is: a person removed it.
    bool absent = false;
    // Its folder is not there either (a share not mounted yet, a folder renamed): nothing can be
    // told of what it holds.
    bool folderGone = false;
    // The errno of a read that failed.
    int readError = 0;
    // Rows kept owed as they are because the file could not be read.
    std::size_t kept = 0;
    // Where each line starts; a last line without its line end was cut short.
    std::vector<std::size_t> starts;
    std::set<std::size_t> claimed;
    // What the file would hold after its bytes had the rows found missing in it been written:
    // the checks of rows placed after them compare against it.
    std::string added;
    // The rest of a row cut short where the file ends, and its row.
    std::string completion;
    std::optional<OwedRow> completed;
    // Rows that go at its end, in order; and rows that may be in it already.
    std::vector<OwedRow> missing;
    std::vector<OwedRow> lookups;
    // Rows found in it, and where.
    struct Found {
        OwedRow row;
        std::uint64_t at = 0;
    };
    std::vector<Found> found;
    // What goes again where a power cut left NULs (what the file held there, and what goes).
    struct Fill {
        std::uint64_t offset = 0;
        std::string found;
        std::string bytes;
    };
    std::vector<Fill> fills;
    // The last check's start, how far it hashed and what it got: checks of rows in order hash
    // the file once.
    std::uint64_t hashedFrom = UINT64_MAX;
    std::uint64_t hashedTo = 0;
    std::uint64_t hash = 0;

    MonthFile(FileSystem& fileSystem, std::filesystem::path file) : path(std::move(file)) {
        int error = 0;
        if (std::optional<std::string> read = readWholeFile(fileSystem, path, error)) {
            bytes = std::move(*read);
        } else if (isMissing(-error)) {
            struct stat folder {};
            absent = fileSystem.stat(path.parent_path(), folder) == 0 && S_ISDIR(folder.st_mode);
            folderGone = !absent;
        } else {
            readError = error;
        }
        findLines();
    }

    void findLines() {
        starts.clear();
        for (std::size_t start = 0; start < bytes.size();) {
            starts.push_back(start);
            const std::size_t end = bytes.find('\n', start);
            start = end == std::string::npos ? bytes.size() : end + 1;
        }
    }

    // Puts `want` at `offset` where the file holds it or NULs there, some NULs at least; what
    // the file ends before stays out.
    bool fill(std::uint64_t offset, std::string_view want) {
        if (offset >= bytes.size()) {
            return false;
        }
        const std::size_t within = std::min<std::size_t>(want.size(), bytes.size() - offset);
        const std::string_view there = std::string_view(bytes).substr(offset, within);
        bool unwritten = false;
        for (std::size_t i = 0; i < within; ++i) {
            if (there[i] == '\0') {
                unwritten = true;
            } else if (there[i] != want[i]) {
                return false;
            }
        }
        if (!unwritten) {
            return false;
        }
        fills.push_back({offset, std::string(there), std::string(want.substr(0, within))});
        bytes.replace(offset, within, want.substr(0, within));
        return true;
    }

    // Bytes a power cut left unwritten read as NULs, and are no person's edit: what was written
    // there goes there again (the header, rows at their places, the line end before a row that
    // followed a line cut short), so that nothing is written twice and no NUL stays.
    void restoreUnwritten(std::span<const OwedRow> placed) {
        if (bytes.find('\0') == std::string::npos) {
            return;
        }
        const std::string header = CSVRowFormat::headerData();
        bool changed = fill(0, header);
        for (const OwedRow& row : placed) {
            changed = fill(*row.row.offset, row.row.text) || changed;
        }
        for (const OwedRow& row : placed) {
            const std::uint64_t place = *row.row.offset;
            std::uint64_t from = place;
            while (from > 0 && from <= bytes.size() && place - from < 2 && bytes[from - 1] == '\0') {
                --from;
            }
            if (from < place && (from == 0 || bytes[from - 1] != '\n')) {
                changed = fill(from, std::string_view("\r\n").substr(2 - (place - from))) || changed;
            }
        }
        if (changed) {
            findLines();
        }
    }

    std::uint64_t size() const { return bytes.size() + added.size(); }

    std::string_view line(std::size_t index) const {
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : bytes.size();
        return std::string_view(bytes).substr(starts[index], end - starts[index]);
    }

    // What the file holds from `offset` on.
    std::string_view from(std::uint64_t offset) const {
        return offset < bytes.size() ? std::string_view(bytes).substr(offset) : std::string_view();
    }

    // Also where NULs a power cut left end: the row after them is whole.
    bool isLineStart(std::uint64_t offset) const {
        return offset > 0 && (std::binary_search(starts.begin(), starts.end(), offset) ||
                              (offset < bytes.size() && bytes[offset - 1] == '\0'));
    }

    // Claims the first row no entry has claimed yet whose cells are `text`'s; where it starts.
    std::optional<std::uint64_t> claimEqual(std::string_view text) {
        for (std::size_t i = 1; i < starts.size(); ++i) { // the first line is the header
            const std::string_view row = line(i);
            if (row.ends_with('\n') && content(row) == content(text) && claimed.insert(starts[i]).second) {
                return starts[i];
            }
        }
        return std::nullopt;
    }

    // Whether the file, with what was added, holds before `offset` what `check` was taken of.
    bool holdsBefore(const CSVRowCheck& check, std::uint64_t offset) {
        if (check.from > offset || offset > size()) {
            return false;
        }
        if (hashedFrom != check.from || hashedTo > offset) {
            hashedFrom = check.from;
            hashedTo = check.from;
            hash = CSVRowCheck::emptyHash;
        }
        const std::string_view own(bytes), more(added);
        if (hashedTo < own.size()) {
            const std::uint64_t end = std::min<std::uint64_t>(offset, own.size());
            hash = CSVRowCheck::extend(hash, own.substr(hashedTo, end - hashedTo));
            hashedTo = end;
        }
        if (hashedTo < offset) {
            hash = CSVRowCheck::extend(hash, more.substr(hashedTo - own.size(), offset - hashedTo));
            hashedTo = offset;
        }
        return hash == check.hash;
    }

    // Takes back bytes added for a check that failed.
    void dropAddedFrom(std::size_t size) {
        added.resize(size);
        if (hashedTo > this->size()) {
            hashedFrom = UINT64_MAX;
        }
    }
};

CSVRowRepair::CSVRowRepair(FileSystem& fileSystem, std::filesystem::path folder, CSVRowJournal* journal,
                           std::string when)
    : fileSystem_(fileSystem), folder_(std::move(folder)), current_(normalFolder(folder_)), journal_(journal),
      when_(std::move(when)) {}

CSVRowRepair::~CSVRowRepair() = default;

CSVRowRepair::Outcome CSVRowRepair::run(std::vector<OwedRow> rows) {
    if (!folder_.is_absolute()) {
        failed("the CSV folder is not an absolute path: " + folder_.string(), EINVAL);
        outcome_.owed = std::move(rows);
        outcome_.result = CSVWriteResult::failed;
        return std::move(outcome_);
    }
    // Rows with a place in a month's file are decided by their files, in the order of their
    // places; the others are looked for, or added, in their month's files in the CSV folder.
    std::vector<OwedRow> placed;
    for (OwedRow& row : rows) {
        if (row.row.offset && isMonthFile(row.row)) {
            placed.push_back(std::move(row));
            continue;
        }
        MonthFile& target = fileOf(monthFileIn(current_, row.row));
        if (row.row.offset) {
            logger().error("a scan journal line names a damaged place for the CSV row of " +
                           scanOf(row.row.text) + " (" + row.row.file.string() +
                           "), looking for the row in its month's file in the CSV folder instead");
            target.lookups.push_back(unplaced(std::move(row), target.path, true));
        } else if (row.lookFirst) {
            target.lookups.push_back(unplaced(std::move(row), target.path, true));
        } else {
            target.missing.push_back(unplaced(std::move(row), target.path));
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const OwedRow& a, const OwedRow& b) {
        return std::tie(a.row.file, *a.row.offset) < std::tie(b.row.file, *b.row.offset);
    });
    // Only a month's file in the CSV folder is written to.
    for (auto first = placed.begin(); first != placed.end();) {
        const auto last = std::find_if(first, placed.end(),
                                       [&](const OwedRow& row) { return row.row.file != first->row.file; });
        if (first->row.file.parent_path() == current_) {
            fileOf(first->row.file)
                .restoreUnwritten(std::span(&*first, static_cast<std::size_t>(last - first)));
        }
        first = last;
    }
    for (OwedRow& row : placed) {
        decide(std::move(row));
    }
    for (const std::unique_ptr<MonthFile>& file : files_) {
        lookUp(*file);
    }
    tellUnreadFiles();
    keepFoundRows();
    addMissingRows();
    outcome_.result = outcome_.owed.empty() ? (wrote_ ? std::optional(CSVWriteResult::written) : std::nullopt)
                                            : failure_.value_or(CSVWriteResult::failed);
    return std::move(outcome_);
}

CSVRowRepair::MonthFile& CSVRowRepair::fileOf(const std::filesystem::path& path) {
    for (const std::unique_ptr<MonthFile>& file : files_) {
        if (file->path == path) {
            return *file;
        }
    }
    return *files_.emplace_back(std::make_unique<MonthFile>(fileSystem_, path));
}

void CSVRowRepair::decide(OwedRow row) {
    MonthFile& file = fileOf(row.row.file);
    MonthFile& target = fileOf(monthFileIn(current_, row.row));
    // A month's file in a CSV folder chosen before is read, never written.
    const bool here = &file == &target;
    // A file that cannot be read: nothing can be told of the row.
    if (file.readError != 0 || (here && file.folderGone)) {
        keep(file, std::move(row));
        return;
    }
    // The file gone: from the CSV folder, the row goes again; from a folder used before, it
    // may have moved to the CSV folder with the setting.
    if (file.absent || file.folderGone) {
        if (here) {
            target.missing.push_back(unplaced(std::move(row), target.path));
        } else {
            target.lookups.push_back(unplaced(std::move(row), target.path, true));
        }
        return;
    }
    // The file as we left it: the row is at its place; or cut short where the file ends, after
    // what the file held before it, and the rest follows; or the file holds what it held before
    // the place and ends there, so the row never reached it and an equal row elsewhere in it is
    // another entry's. Nothing is searched.
    if (atItsPlace(file, row) || cutShortAtTheEnd(file, target, row) ||
        endsWhereItStarts(file, target, row)) {
        return;
    }
    // Other bytes at the place, another file at the name, or an older app's line: a person
    // changed the file, and its row may be anywhere in it.
    lookFor(file, target, std::move(row));
}

bool CSVRowRepair::atItsPlace(MonthFile& file, OwedRow& row) {
    const std::uint64_t place = *row.row.offset;
    if (!file.added.empty() || !file.isLineStart(place) || !file.from(place).starts_with(row.row.text) ||
        !file.claimed.insert(place).second) {
        return false;
    }
    file.found.push_back({std::move(row), place});
    return true;
}

bool CSVRowRepair::cutShortAtTheEnd(MonthFile& file, MonthFile& target, OwedRow& row) {
    const std::string_view text = row.row.text;
    const std::uint64_t place = *row.row.offset;
    const std::string_view there = file.from(place);
    if (!file.added.empty() || file.completed || there.empty() || there.size() >= text.size() ||
        !text.starts_with(there) || !file.isLineStart(place) ||
        (row.row.before && !file.holdsBefore(*row.row.before, place)) || !file.claimed.insert(place).second) {
        return false;
    }
    file.added = text.substr(there.size());
    if (&file == &target) {
        file.completion = file.added;
        file.completed = std::move(row);
    } else {
        target.missing.push_back(unplaced(std::move(row), target.path));
    }
    return true;
}

bool CSVRowRepair::endsWhereItStarts(MonthFile& file, MonthFile& target, OwedRow& row) {
    if (!row.row.before) {
        return false; // an older app's line: only its bytes can tell
    }
    // With the rows found missing before it added.
    const std::size_t added = file.added.size();
    if (added == 0) {
        file.added = prefixAt(file.bytes.size(), file.bytes.empty() ? '\n' : file.bytes.back());
    }
    const std::uint64_t place = *row.row.offset;
    if (place != file.size() || !file.holdsBefore(*row.row.before, place)) {
        file.dropAddedFrom(added);
        return false;
    }
    file.added += row.row.text;
    target.missing.push_back(unplaced(std::move(row), target.path));
    return true;
}

void CSVRowRepair::lookFor(MonthFile& file, MonthFile& target, OwedRow row) {
    if (const std::optional<std::uint64_t> at = file.claimEqual(row.row.text)) {
        // A harmless edit, most likely; nothing for anyone to do.
        logger().notice("found the CSV row of " + scanOf(row.row.text) + " in " + file.path.string() +
                        ", away from the place its scan journal line names: the file was changed");
        file.found.push_back({std::move(row), *at});
    } else {
        target.missing.push_back(unplaced(std::move(row), target.path));
    }
}

void CSVRowRepair::lookUp(MonthFile& file) {
    for (OwedRow& row : std::exchange(file.lookups, {})) {
        if (file.readError != 0 || file.folderGone) {
            keep(file, std::move(row));
        } else {
            lookFor(file, file, std::move(row));
        }
    }
    // How a file that cannot be read ends is not known: nothing is written to it. A folder that
    // is gone is made again for the rows known to be missing.
    if (file.readError != 0) {
        for (OwedRow& row : std::exchange(file.missing, {})) {
            keep(file, std::move(row));
        }
    }
}

void CSVRowRepair::keep(MonthFile& file, OwedRow row) {
    ++file.kept;
    // A link or a FIFO at the name is what appending refuses too.
    const bool unsafe = file.readError == ELOOP || file.readError == EINVAL;
    fail(unsafe ? CSVWriteResult::refusedUnsafeFile : CSVWriteResult::failed);
    outcome_.owed.push_back(std::move(row));
}

void CSVRowRepair::tellUnreadFiles() {
    for (const std::unique_ptr<MonthFile>& file : files_) {
        if (file->kept > 0) {
            logger().error(
                "could not read the CSV log " + file->path.string() +
                " to see which rows it lacks: " + described(file->readError != 0 ? file->readError : ENOENT) +
                ", keeping " + rowsText(file->kept, when_) + " to try again");
        }
    }
}

void CSVRowRepair::keepFoundRows() {
    for (const std::unique_ptr<MonthFile>& file : files_) {
        if (file->found.empty() && file->fills.empty()) {
            continue;
        }
        // A row found may be in memory alone: a killed run wrote it, unsynced. Rows found in a
        // file go once it is synced, and still there after the sync: an editor's save meanwhile
        // puts a file without them at the name. A row whose file failed a sync after it was
        // written may not reach the disk even so: Linux may mark the pages of a failed writeback
        // clean and call the next sync a success. It goes once its bytes were written again over
        // themselves where it was found (the same bytes at the same offset: it cannot appear
        // twice) and a sync after that write succeeded. What a power cut left unwritten goes
        // first.
        std::vector<Overwrite> overwrites;
        std::vector<Held> held;
        for (const MonthFile::Fill& fill : file->fills) {
            overwrites.push_back({fill.offset, fill.found, fill.bytes});
        }
        for (const MonthFile::Found& found : file->found) {
            held.push_back({found.at, found.row.row.text});
            if (found.row.row.syncFailed) {
                overwrites.push_back({found.at, found.row.row.text, found.row.row.text});
            }
        }
        const std::optional<NotSynced> failure = syncFile(fileSystem_, file->path, overwrites, held);
        if (failure) {
            logger().error(failure->description + ", keeping the rows found there owed");
            fail(CSVWriteResult::failed);
        }
        for (MonthFile::Found& found : file->found) {
            if (!failure) {
                outcome_.written.push_back(found.row.id);
                continue;
            }
            // Owed where it was found, to be found there again.
            OwedRow owed = std::move(found.row);
            if (owed.row.file != file->path || owed.row.offset != found.at) {
                owed.row.file = file->path;
                owed.row.offset = found.at;
                owed.row.before.reset();
            }
            owed.row.syncFailed = owed.row.syncFailed || failure->syncFailed;
            owed.lookFirst = false;
            outcome_.owed.push_back(std::move(owed));
        }
    }
}

void CSVRowRepair::oweMissing(MonthFile& file, bool lookFirst) {
    if (file.completed) {
        outcome_.owed.push_back(*file.completed);
    }
    for (const OwedRow& row : file.missing) {
        outcome_.owed.push_back(unplaced(row, file.path, lookFirst));
    }
}

void CSVRowRepair::addMissingRows() {
    std::vector<MonthFile*> writing;
    for (const std::unique_ptr<MonthFile>& file : files_) {
        if (!file->missing.empty() || file->completed) {
            writing.push_back(file.get());
        }
    }
    if (writing.empty()) {
        return;
    }
    // Each file is opened and its rows given their places where it ends; the journal hears the
    // places, synced, before the rows go there, so that a kill after them finds them where it
    // says; then each file's rows are appended in one write and synced, and its folder synced:
    // the file may be new, or made by a run whose sync of the folder failed.
    std::vector<SecureFile::AppendTarget> targets;
    std::vector<std::string> appended;
    // Each file's rows with their places, and all of them.
    std::vector<std::vector<OwedRow>> placed(writing.size());
    std::vector<OwedRow> moved;
    const CSVWriteResult opened = guarded([&] {
        // The CSV folder itself, never another.
        SecureFile::ensureSubfolder(folder_, fileSystem_, SecureFile::Durability::durable);
        for (std::size_t i = 0; i < writing.size(); ++i) {
            MonthFile* file = writing[i];
            SecureFile::AppendTarget& target =
                targets.emplace_back(SecureFile::openForAppending(file->path, fileSystem_));
            if (struct stat info {}; target.created && fileSystem_.fstat(target.descriptor.get(), info) == 0) {
                outcome_.made.push_back({file->path, info.st_dev, info.st_ino});
            }
            const auto size = static_cast<std::uint64_t>(target.size);
            if (size != file->bytes.size() && file->completed) {
                // Changed since it was read: the row cut short is written whole.
                file->missing.insert(file->missing.begin(), unplaced(*file->completed, file->path));
                file->completed.reset();
                file->completion.clear();
            }
            const std::optional<std::string> tail =
                size == file->bytes.size() ? std::optional(file->bytes.substr(static_cast<std::size_t>(
                                                 size - std::min(size, CSVRowCheck::window))))
                                           : tailOf(fileSystem_, target.descriptor.get(), size);
            std::string bytes = file->completion.empty() ? prefixAt(size, lastByte(tail)) : file->completion;
            CSVRowCheck before = checkAfter(size, tail, bytes);
            if (file->completed) {
                placed[i].push_back(*file->completed);
            }
            for (const OwedRow& row : file->missing) {
                OwedRow& placedRow = placed[i].emplace_back(row);
                placedRow.row.offset = size + bytes.size();
                placedRow.row.before = before;
                before.hash = CSVRowCheck::extend(before.hash, row.row.text);
                bytes += row.row.text;
                moved.push_back(placedRow);
            }
            appended.push_back(std::move(bytes));
        }
    });
    if (opened != CSVWriteResult::written) {
        for (MonthFile* file : writing) {
            oweMissing(*file);
        }
        fail(opened);
        return;
    }
    if (!moved.empty() && journal_) {
        try {
            journal_->place(moved);
        } catch (const std::exception& error) {
            logger().error("could not note in the scan journal where missing CSV rows go: " +
                           std::string(error.what()));
            for (MonthFile* file : writing) {
                oweMissing(*file);
            }
            fail(CSVWriteResult::failed);
            return;
        }
    }
    for (std::size_t i = 0; i < writing.size(); ++i) {
        MonthFile& file = *writing[i];
        const std::size_t rows = file.missing.size() + (file.completed ? 1 : 0);
        const std::string count = rowsText(rows, when_);
        const char* them = rows == 1 ? "it" : "them";
        const CSVWriteResult written = guarded([&] { SecureFile::appendTo(targets[i], appended[i], true); });
        if (written != CSVWriteResult::written) {
            logger().error("could not write " + count + " to " + file.path.string() + ", keeping " + them +
                           " to try again");
            oweMissing(file);
            fail(written);
            continue;
        }
        wrote_ = true;
        outcome_.appendedTo.push_back(file.path);
        if (replacedSince(targets[i], file.path, fileSystem_)) {
            // An editor's save during the sync: they go after the person's lines.
            logger().error("the CSV log " + file.path.string() + " was replaced while " + count +
                           (rows == 1 ? " was" : " were") + " written to it, keeping " + them + " to write again");
            // Looked for first: a power cut may undo the replacement, whose name was not synced,
            // and bring back the file they are in.
            oweMissing(file, true);
            fail(CSVWriteResult::failed);
            continue;
        }
        if (!syncFolder(fileSystem_, current_)) {
            // On disk, but maybe not under the file's name: owed where they are, to be found there.
            logger().error("keeping " + count + " owed until " + current_.string() + " is synced");
            outcome_.owed.insert(outcome_.owed.end(), placed[i].begin(), placed[i].end());
            fail(CSVWriteResult::failed);
            continue;
        }
        for (const OwedRow& row : placed[i]) {
            outcome_.written.push_back(row.id);
        }
        logger().notice("wrote " + count + " to " + file.path.string());
    }
}

} // namespace vantorel
