#include "app/history/CSVLogger.h"

#include "app/history/WholeFile.h"
#include "app/output/VisibleCode.h"
#include "app/runtime/Descriptor.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"
#include "core/base/RawValueEnum.h"
#include "core/base/Unicode.h"
#include "core/codes/Symbology.h"
#include "core/csv/Exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger csv("dev.uzuvazi.vidurido.mac", "csv");
    return csv;
}

const CSV::Row& header() {
    static const CSV::Row names{"Time", "Device", "Device ID", "Code",   "Type", "Quantity",
                                "List", "Result", "Reason",    "Detail", "App"};
    return names;
}

std::string visibleOrEmpty(const std::optional<std::string>& text) {
    return text ? visibleCode(*text) : std::string();
}

// Internet date-time without fractions in the zone; UTC is written "Z", as the platform does.
std::string timeText(double date, const TimeZone& zone) {
    std::string text = Exporter::timestampText(date, zone);
    if (text.ends_with("+00:00")) {
        text.replace(text.size() - 6, 6, "Z");
    }
    return text;
}

std::string described(int error) {
    const int known = knownErrnoOrEIO(error);
    return std::string(std::strerror(known)) + " (code " + std::to_string(known) + ")";
}

void failed(const std::string& description, long code) {
    logger().error("could not append to the CSV log: " + description + " (code " + std::to_string(code) +
                   ")");
}

void syncFolder(const std::filesystem::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        // The row is written; only a power cut could still lose the new file.
        logger().error("could not sync the CSV folder after starting a new file " + folder.string() + ": " +
                       described(errno));
    }
}

// Runs `write`; a failure is logged and returned.
template <typename Write> CSVWriteResult guarded(Write&& write) {
    try {
        write();
        return CSVWriteResult::written;
    } catch (const SecureFile::UnsafeFileError& unsafe) {
        switch (unsafe.kind()) {
        case SecureFile::UnsafeFileError::Kind::notOwned:
            logger().error("refused to append to the CSV log: the file belongs to another user");
            break;
        case SecureFile::UnsafeFileError::Kind::symbolicLink:
            logger().error("refused to append to the CSV log: the file is a symbolic link");
            break;
        case SecureFile::UnsafeFileError::Kind::notRegularFile:
            logger().error("refused to append to the CSV log: the file is not a regular file");
            break;
        }
        return CSVWriteResult::refusedUnsafeFile;
    } catch (const PosixError& error) {
        failed(error.code().message(), error.number());
    } catch (const std::exception& error) {
        failed(error.what(), EIO);
    }
    return CSVWriteResult::failed;
}

// Up to the check's window of bytes before `size`; none when the file cannot be read (one
// opened for appending only).
std::optional<std::string> tailOf(int fd, std::uint64_t size) {
    const std::uint64_t from = size - std::min(size, CSVRowCheck::window);
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// The byte before a file's end, or a line end for an empty file or one that cannot be read.
char lastByte(const std::optional<std::string>& tail) {
    return tail && !tail->empty() ? tail->back() : '\n';
}

// The check of a row placed after `prefix`, itself placed where `tail` ends at `size`.
CSVRowCheck checkAfter(std::uint64_t size, const std::optional<std::string>& tail, std::string_view prefix) {
    const std::string_view before = tail ? std::string_view(*tail) : std::string_view();
    return CSVRowCheck{size - before.size(),
                       CSVRowCheck::extend(CSVRowCheck::extend(CSVRowCheck::emptyHash, before), prefix)};
}

// What goes before a row appended at `size`: the header in an empty file, a line end after a
// torn last line so that the row keeps a line of its own.
std::string prefixAt(std::uint64_t size, char last) {
    if (size == 0) {
        return CSVLogger::headerData();
    }
    return last == '\n' ? std::string() : std::string("\r\n");
}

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

std::filesystem::path normalFolder(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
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

// "the scan from Anna's phone at 2026-03-14T09:20:00Z", as its row shows it; never its code,
// which may be private and the system log is kept and read more widely than the CSV log.
std::string scanOf(std::string_view text) {
    const std::vector<CSV::Row> rows = CSV::parse(text);
    if (rows.empty() || rows[0].size() < 2) {
        return "a scan";
    }
    return "the scan from " + rows[0][1] + " at " + rows[0][0];
}

// Where the row's place could not be trusted: written at the end of its month's file.
OwedRow unplaced(OwedRow owed, const std::filesystem::path& file, bool lookFirst = false) {
    owed.row.file = file;
    owed.row.offset.reset();
    owed.row.before.reset();
    owed.lookFirst = lookFirst;
    return owed;
}

// One file's rows as a repair finds them, what it claims and what it would add.
struct FileRows {
    std::filesystem::path file;
    std::string bytes;
    // Not there, though its folder is: a person removed it.
    bool absent = false;
    // Its folder is not there either (a share not mounted yet, a folder renamed): nothing can be
    // told of what it holds.
    bool folderGone = false;
    // The errno of a read that failed.
    int readError = 0;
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
    // The last check's start, how far it hashed and what it got: checks of rows in order hash
    // the file once.
    std::uint64_t hashedFrom = UINT64_MAX;
    std::uint64_t hashedTo = 0;
    std::uint64_t hash = 0;

    explicit FileRows(std::filesystem::path path) : file(std::move(path)) {
        int error = 0;
        if (std::optional<std::string> read = readWholeFile(file, error)) {
            bytes = std::move(*read);
        } else if (error == ENOENT || error == ENOTDIR) {
            struct stat folder {};
            absent = ::stat(file.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            folderGone = !absent;
        } else {
            readError = error;
        }
        for (std::size_t start = 0; start < bytes.size();) {
            starts.push_back(start);
            const std::size_t end = bytes.find('\n', start);
            start = end == std::string::npos ? bytes.size() : end + 1;
        }
    }

    std::uint64_t size() const { return bytes.size() + added.size(); }

    std::string_view line(std::size_t index) const {
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : bytes.size();
        return std::string_view(bytes).substr(starts[index], end - starts[index]);
    }

    bool isLineStart(std::uint64_t offset) const {
        return offset > 0 && std::binary_search(starts.begin(), starts.end(), offset);
    }

    // Claims the first row no entry has claimed yet whose cells are `text`'s.
    bool claimEqual(std::string_view text) {
        for (std::size_t i = 1; i < starts.size(); ++i) { // the first line is the header
            const std::string_view row = line(i);
            if (row.ends_with('\n') && content(row) == content(text) && claimed.insert(starts[i]).second) {
                return true;
            }
        }
        return false;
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

} // namespace

struct CSVLogger::OpenFile {
    std::filesystem::path path;
    std::filesystem::path folder;
    SecureFile::AppendTarget target;
    dev_t device = 0;
    ino_t inode = 0;
    // Guarded by files_: where the next row placed here starts, whether the file ended inside
    // a line when it was opened, and what it holds from the check's start to `end`.
    std::uint64_t end = 0;
    bool lineEndOwed = false;
    CSVRowCheck check;
    // On the queue: a new file's name was synced.
    bool folderSynced = false;
};

struct CSVLogger::RowWrite {
    std::shared_ptr<OpenFile> file;
    // Guarded by files_: its journal line is written (or failed), so the row may follow.
    bool ready = false;
    // Where its bytes were placed to start, and the bytes: the row after what it needs first.
    std::uint64_t start = 0;
    std::string bytes;
    // The row with its place.
    OwedRow row;
    bool journaled = false;
};

struct CSVLogger::RepairOutcome {
    // None when nothing had to be written.
    std::optional<CSVWriteResult> result;
    std::vector<Uuid> written;
    std::vector<OwedRow> owed;
};

CSVLogger::CSVLogger(ZoneSource zone) : zone_(std::move(zone)), queue_(queueLabel) {}

CSVLogger::~CSVLogger() {
    flush();
}

void CSVLogger::setResultHandler(ResultHandler handler) {
    resultHandler_.store(std::move(handler));
}

void CSVLogger::report(CSVWriteResult result) {
    if (const ResultHandler handler = resultHandler_.load()) {
        handler(result);
    }
}

void CSVLogger::setRowJournal(CSVRowJournal* journal) {
    rowJournal_ = journal;
}

std::shared_ptr<CSVLogger::OpenFile> CSVLogger::openFile(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder) {
    SecureFile::AppendTarget target = [&] {
        try {
            return SecureFile::openForAppending(file);
        } catch (const PosixError& error) {
            if (error.number() != ENOENT) {
                throw;
            }
            // The folder was removed while the app ran.
            SecureFile::ensureSubfolder(folder);
            return SecureFile::openForAppending(file);
        }
    }();
    auto opened = std::make_shared<OpenFile>(
        OpenFile{file, folder, std::move(target), 0, 0, 0, false, CSVRowCheck{}, false});
    const int fd = opened->target.descriptor.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw PosixError::fromErrno("fstat");
    }
    opened->device = info.st_dev;
    opened->inode = info.st_ino;
    opened->end = static_cast<std::uint64_t>(opened->target.size);
    const std::optional<std::string> tail = tailOf(fd, opened->end);
    // After a power cut, or rows a failed write cut back, the file may end inside a line.
    opened->lineEndOwed = lastByte(tail) != '\n';
    opened->check = checkAfter(opened->end, tail, "");
    return opened;
}

CSVWriteResult CSVLogger::appendJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                          const Journal& journal) {
    // A relative folder would land wherever the process happens to run.
    if (!folder.is_absolute()) {
        failed("the CSV folder is not an absolute path: " + folder.string(), EINVAL);
        journal(std::nullopt);
        report(CSVWriteResult::failed);
        return CSVWriteResult::failed;
    }
    const TimeZone zone = zone_();
    std::string line = CSV::line(row(entry, zone), options());
    const std::string name = fileName(entry.date, zone);
    std::filesystem::path file;
    auto placed = std::make_shared<RowWrite>();
    RowWrite& write = *placed;
    const CSVWriteResult opened = guarded([&] {
        // The place comes from what this run knows of the file: no system call on the way to
        // the acknowledgement once the month's file is open. The queue checks it on writing.
        std::lock_guard guard(files_);
        if (folder.native() != placedFolder_.native()) {
            placedIn_ = normalFolder(folder);
            placedFolder_ = folder;
        }
        file = placedIn_ / name;
        if (!current_ || current_->path.native() != file.native()) {
            current_.reset();
            if (madeFolder_ != folder) {
                madeFolder_.reset();
                SecureFile::ensureSubfolder(folder);
                madeFolder_ = folder;
            }
            try {
                current_ = openFile(file, folder);
            } catch (...) {
                madeFolder_.reset(); // the folder may have gone
                throw;
            }
        }
        OpenFile& open = *current_;
        write.bytes = open.end == 0 ? headerData() : open.lineEndOwed ? "\r\n" : "";
        open.lineEndOwed = false;
        write.file = current_;
        write.start = open.end;
        const std::uint64_t offset = open.end + write.bytes.size();
        open.check.hash = CSVRowCheck::extend(open.check.hash, write.bytes);
        const CSVRowCheck before = open.check;
        open.check.hash = CSVRowCheck::extend(open.check.hash, line);
        write.bytes += line;
        open.end += write.bytes.size();
        // In the order of the places.
        rows_.push_back(placed);
        write.row = OwedRow{entry.id, CSVRowPlace{std::move(file), offset, std::move(line), before}};
    });
    if (opened != CSVWriteResult::written) {
        rowFailed_ = true;
        // Owed all the same: written once the folder takes rows again.
        journal(CSVRowPlace{std::move(file), std::nullopt, std::move(line), std::nullopt});
        report(opened);
        return opened;
    }
    const bool journaled = journal(write.row.row);
    std::lock_guard guard(files_);
    write.journaled = journaled;
    write.ready = true;
    if (!rowsScheduled_) {
        rowsScheduled_ = true;
        // Rows go in batches: a file's growth is committed with the next synced journal line on
        // most file systems, so a row written at once would cost that line a second sync.
        queue_.asyncAfter(rowDelay, [this] { writeRows(); });
    }
    return CSVWriteResult::written;
}

void CSVLogger::writeRows() {
    std::vector<std::shared_ptr<RowWrite>> ready;
    {
        std::lock_guard guard(files_);
        rowsScheduled_ = false;
        const auto firstWaiting = std::find_if(
            rows_.begin(), rows_.end(), [](const std::shared_ptr<RowWrite>& row) { return !row->ready; });
        ready.assign(rows_.begin(), firstWaiting);
        rows_.erase(rows_.begin(), firstWaiting);
        if (!rows_.empty()) {
            rowsScheduled_ = true; // a line still being journaled
            queue_.asyncAfter(rowDelay, [this] { writeRows(); });
        }
    }
    if (ready.empty()) {
        return;
    }
    // The journal hears once for the batch: each word with it may hold up a scan's line.
    std::vector<Uuid> written;
    std::filesystem::path folder;
    std::optional<CSVWriteResult> failure;
    for (const std::shared_ptr<RowWrite>& row : ready) {
        if (const CSVWriteResult result = writeRow(std::move(*row), written, folder);
            result != CSVWriteResult::written) {
            failure = result;
        }
    }
    if (rowJournal_ && !written.empty()) {
        rowJournal_->rowsWritten(written);
    }
    report(folder.empty() ? failure.value_or(CSVWriteResult::failed) : afterWritten(folder));
}

void CSVLogger::flush() {
    queue_.sync([this] { writeRows(); });
}

std::shared_ptr<CSVLogger::OpenFile> CSVLogger::fileNamed(const std::shared_ptr<OpenFile>& placed) {
    struct stat named {};
    if (::stat(placed->path.c_str(), &named) == 0 && named.st_dev == placed->device &&
        named.st_ino == placed->inode) {
        return placed;
    }
    // Replaced (an editor's save) or removed: rows go to the file that has the name.
    std::lock_guard guard(files_);
    if (current_ && current_ != placed && current_->path == placed->path &&
        ::stat(placed->path.c_str(), &named) == 0 && named.st_dev == current_->device &&
        named.st_ino == current_->inode) {
        return current_;
    }
    std::shared_ptr<OpenFile> reopened = openFile(placed->path, placed->folder);
    if (current_ == placed) {
        current_ = reopened;
    }
    return reopened;
}

CSVWriteResult CSVLogger::writeRow(RowWrite write, std::vector<Uuid>& written,
                                   std::filesystem::path& folder) {
    CSVRowPlace& place = write.row.row;
    std::shared_ptr<OpenFile> file;
    // Where a failed write cuts the file back to, once bytes may have gone.
    std::optional<std::uint64_t> cutBackTo;
    const CSVWriteResult result = guarded([&] {
        file = fileNamed(write.file);
        const int fd = file->target.descriptor.get();
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            throw PosixError::fromErrno("fstat");
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size != write.start || file != write.file) {
            // Another writer came first, or the file was replaced: the row goes where the file
            // ends now, and the journal hears so before it is written.
            const std::optional<std::string> tail = tailOf(fd, size);
            const std::string prefix = prefixAt(size, lastByte(tail));
            write.bytes = prefix + place.text;
            place.offset = size + prefix.size();
            place.before = checkAfter(size, tail, prefix);
            {
                // Rows placed after it were placed from what this run knew of the file: the
                // next is placed afresh, and those already placed move too.
                std::lock_guard guard(files_);
                if (current_ == write.file || current_ == file) {
                    current_.reset();
                }
            }
            if (write.journaled && rowJournal_) {
                try {
                    rowJournal_->place(std::span(&write.row, 1));
                } catch (const std::exception& error) {
                    // The start's repair looks for the row by its bytes.
                    logger().error("could not note in the scan journal where the CSV row of " +
                                   scanOf(place.text) + " moved in " + place.file.string() + ": " +
                                   error.what());
                }
            }
        }
        cutBackTo = size;
        SecureFile::writeAll(write.bytes, fd);
        // No journal line can write this row again: it must be on disk now.
        if (!write.journaled && ::fdatasync(fd) != 0) {
            throw PosixError::fromErrno("fdatasync");
        }
        if (file->target.created && !file->folderSynced) {
            // A month's new file: its name must survive a power cut too, not only its bytes.
            syncFolder(file->folder);
            file->folderSynced = true;
        }
    });
    if (result != CSVWriteResult::written) {
        rowFailed_ = true;
        if (cutBackTo) {
            // The next record must not be glued onto a partial one.
            while (::ftruncate(file->target.descriptor.get(), static_cast<off_t>(*cutBackTo)) != 0 &&
                   errno == EINTR) {
            }
        }
        {
            std::lock_guard guard(files_);
            if (current_ == write.file || (file && current_ == file)) {
                current_.reset(); // placed afresh from what the file holds
            }
        }
        if (write.journaled && rowJournal_) {
            // Cut back, it is nowhere, and a later row may take its place: a start must not
            // take that row for this one.
            const OwedRow owed = unplaced(write.row, place.file);
            try {
                rowJournal_->owe(std::span(&owed, 1));
            } catch (const std::exception& error) {
                logger().error("could not note in the scan journal that the CSV row of " +
                               scanOf(place.text) + " is not in " + place.file.string() + ": " +
                               error.what());
            }
        }
        return result;
    }
    if (write.journaled) {
        written.push_back(write.row.id);
    }
    folder = file->folder;
    return result;
}

CSVWriteResult CSVLogger::afterWritten(const std::filesystem::path& folder) {
    if (!rowJournal_ || !rowJournal_->owesRows()) {
        owedFailure_.reset();
        owedRetryDelay_ = owedRetry;
        return CSVWriteResult::written;
    }
    // The folder takes rows again: those it refused before follow, and now and then those a
    // file still refuses are tried again.
    if (rowFailed_.exchange(false) || std::chrono::steady_clock::now() - owedTried_ >= owedRetryDelay_) {
        repairOwed({}, folder, false);
    }
    // Rows still owed: the CSV log is not written yet, and says so.
    return rowJournal_->owesRows() ? owedFailure_.value_or(CSVWriteResult::failed) : CSVWriteResult::written;
}

void CSVLogger::repair(std::vector<JournaledEntry> journaled, std::filesystem::path folder) {
    queue_.async([this, journaled = std::move(journaled), folder = std::move(folder)] {
        const TimeZone zone = zone_();
        std::vector<OwedRow> rows;
        for (const JournaledEntry& line : journaled) {
            if (line.row) {
                rows.push_back(OwedRow{line.entry.id, *line.row, line.lookFirst});
            } else if (!line.rowRecorded) {
                // An older app's line: only the text can tell, rendered now.
                rows.push_back(
                    OwedRow{line.entry.id,
                            CSVRowPlace{normalFolder(folder) / fileName(line.entry.date, zone), std::nullopt,
                                        CSV::line(row(line.entry, zone), options()), std::nullopt},
                            true});
            }
        }
        if (const std::optional<CSVWriteResult> result = repairOwed(std::move(rows), folder, true)) {
            report(*result);
        }
    });
}

std::optional<CSVWriteResult> CSVLogger::repairOwed(std::vector<OwedRow> rows,
                                                    const std::filesystem::path& folder, bool atStart) {
    if (rowJournal_) {
        // The journal's own rows first: they are the older ones, and know the most.
        std::vector<OwedRow> owed = rowJournal_->owedRows();
        for (OwedRow& row : rows) {
            if (std::none_of(owed.begin(), owed.end(),
                             [&](const OwedRow& known) { return known.id == row.id; })) {
                owed.push_back(std::move(row));
            }
        }
        rows = std::move(owed);
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    owedTried_ = std::chrono::steady_clock::now();
    RepairOutcome outcome = writeMissing(std::move(rows), folder,
                                         atStart ? " left out when the app stopped" : " left out earlier");
    if (rowJournal_ && !outcome.written.empty()) {
        rowJournal_->rowsWritten(outcome.written);
    }
    if (rowJournal_ && !outcome.owed.empty()) {
        try {
            rowJournal_->owe(outcome.owed);
        } catch (const std::exception& error) {
            logger().error("could not note in the scan journal what is known of " +
                           std::to_string(outcome.owed.size()) + " CSV rows still owed: " + error.what());
        }
    }
    if (outcome.owed.empty()) {
        owedFailure_.reset();
        owedRetryDelay_ = owedRetry;
    } else {
        owedFailure_ = outcome.result.value_or(CSVWriteResult::failed);
        owedRetryDelay_ = std::min<std::chrono::steady_clock::duration>(owedRetryDelay_ * 2, maxOwedRetry);
    }
    return outcome.result;
}

CSVOptions CSVLogger::options() {
    CSVOptions options;
    options.delimiter = ",";
    options.includeBOM = true;
    options.lineEnding = "\r\n";
    options.guardFormulas = true;
    return options;
}

std::filesystem::path CSVLogger::folderFor(const std::optional<std::string>& setting) {
    if (!setting || setting->empty()) {
        return SecureFile::defaultCSVDirectory();
    }
    return std::filesystem::path(*setting);
}

std::string CSVLogger::fileName(double date, const TimeZone& zone) {
    // "YYYY-MM-DD", or "0000-00-00" when the calendar cannot place the date.
    const std::string day = dateTimeText(date, zone).date;
    return "scans-" + day.substr(0, day.size() - 3) + ".csv";
}

CSV::Row CSVLogger::row(const LogEntry& entry, const TimeZone& zone) {
    const std::optional<Symbology> symbology = symbologyFromRawValue(entry.symbology);
    return CSV::Row{
        timeText(entry.date, zone),
        visibleCode(entry.deviceName),
        std::string(unicode::characterPrefix(entry.deviceId, 4)),
        visibleCode(entry.code),
        // A name from a newer phone is shown as stored, but never with hidden characters.
        symbology ? std::string(displayName(*symbology)) : visibleCode(entry.symbology),
        std::to_string(entry.quantity),
        visibleOrEmpty(entry.listName),
        std::string(rawValue(entry.result)),
        entry.reason ? std::string(rawValue(*entry.reason)) : std::string(),
        visibleOrEmpty(entry.detail),
        visibleOrEmpty(entry.targetApp),
    };
}

std::string CSVLogger::headerData() {
    return std::string(CSV::byteOrderMark) + CSV::line(header(), options());
}

std::string CSVLogger::exportData(std::span<const LogEntry> entries, const TimeZone& zone) {
    std::vector<CSV::Row> rows;
    rows.reserve(entries.size());
    for (const LogEntry& entry : entries) {
        rows.push_back(row(entry, zone));
    }
    return CSV::document(header(), rows, options());
}

CSVLogger::RepairOutcome CSVLogger::writeMissing(std::vector<OwedRow> rows,
                                                 const std::filesystem::path& folder,
                                                 const std::string& when) {
    RepairOutcome outcome;
    if (!folder.is_absolute()) {
        failed("the CSV folder is not an absolute path: " + folder.string(), EINVAL);
        outcome.owed = std::move(rows);
        outcome.result = CSVWriteResult::failed;
        return outcome;
    }
    const std::filesystem::path current = normalFolder(folder);
    std::vector<std::unique_ptr<FileRows>> files;
    const auto rowsOf = [&](const std::filesystem::path& file) -> FileRows& {
        for (const std::unique_ptr<FileRows>& rows : files) {
            if (rows->file == file) {
                return *rows;
            }
        }
        return *files.emplace_back(std::make_unique<FileRows>(file));
    };
    std::optional<CSVWriteResult> failure;
    const auto fail = [&](CSVWriteResult result) { failure = failure.value_or(result); };
    // Rows kept owed as they are because a file could not be read, by file.
    std::vector<std::pair<FileRows*, std::size_t>> unread;
    const auto keep = [&](FileRows& file, OwedRow row) {
        const auto counted =
            std::find_if(unread.begin(), unread.end(), [&](const auto& c) { return c.first == &file; });
        if (counted == unread.end()) {
            unread.emplace_back(&file, 1);
        } else {
            ++counted->second;
        }
        // A link or a FIFO at the name is what appending refuses too.
        const bool unsafe = file.readError == ELOOP || file.readError == EINVAL;
        fail(unsafe ? CSVWriteResult::refusedUnsafeFile : CSVWriteResult::failed);
        outcome.owed.push_back(std::move(row));
    };
    // Rows found away from their places, and where: that file is synced before their lines go.
    std::vector<std::pair<FileRows*, OwedRow>> foundAway;
    const auto foundElsewhere = [&](FileRows& file, OwedRow row) {
        // A harmless edit, most likely; nothing for anyone to do.
        logger().notice("found the CSV row of " + scanOf(row.row.text) + " in " + file.file.string() +
                        ", away from the place its scan journal line names: the file was changed");
        foundAway.emplace_back(&file, std::move(row));
    };

    // Rows with a place in a month's file go by their files, in the order of their places; the
    // others to their month's files in the CSV folder.
    std::vector<OwedRow> placed;
    for (OwedRow& row : rows) {
        if (row.row.offset && isMonthFile(row.row)) {
            placed.push_back(std::move(row));
            continue;
        }
        FileRows& target = rowsOf(monthFileIn(current, row.row));
        if (row.row.offset) {
            logger().error("a scan journal line names a damaged place for the CSV row of " +
                           scanOf(row.row.text) + " (" + row.row.file.string() +
                           "), looking for the row in its month's file in the CSV folder instead");
            target.lookups.push_back(unplaced(std::move(row), target.file, true));
        } else if (row.lookFirst) {
            target.lookups.push_back(unplaced(std::move(row), target.file, true));
        } else {
            target.missing.push_back(unplaced(std::move(row), target.file));
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const OwedRow& a, const OwedRow& b) {
        return std::tie(a.row.file, *a.row.offset) < std::tie(b.row.file, *b.row.offset);
    });
    for (OwedRow& row : placed) {
        FileRows& file = rowsOf(row.row.file);
        FileRows& target = rowsOf(monthFileIn(current, row.row));
        // A month's file in a CSV folder chosen before is read, never written.
        const bool here = &file == &target;
        if (file.readError != 0 || (here && file.folderGone)) {
            keep(file, std::move(row));
            continue;
        }
        if ((file.absent || file.folderGone) && !here) {
            // That folder's files may have moved to the CSV folder with the setting.
            target.lookups.push_back(unplaced(std::move(row), target.file, true));
            continue;
        }
        const std::string_view text = row.row.text;
        const std::uint64_t place = *row.row.offset, end = file.bytes.size();
        const std::string_view there =
            place < end ? std::string_view(file.bytes).substr(place) : std::string_view();
        if (file.added.empty() && file.isLineStart(place) && there.starts_with(text) &&
            file.claimed.insert(place).second) {
            outcome.written.push_back(row.id);
            continue;
        }
        // Cut short where the file ends, after what the file held before it: the rest follows.
        if (file.added.empty() && !file.completed && !there.empty() && there.size() < text.size() &&
            text.starts_with(there) && file.isLineStart(place) &&
            (!row.row.before || file.holdsBefore(*row.row.before, place)) &&
            file.claimed.insert(place).second) {
            file.added = text.substr(there.size());
            if (here) {
                file.completion = file.added;
                file.completed = std::move(row);
            } else {
                target.missing.push_back(unplaced(std::move(row), target.file));
            }
            continue;
        }
        // The file holds what it held before the place and ends there: the row never reached
        // it, and an equal row elsewhere in it is another entry's.
        if (row.row.before) {
            const std::size_t added = file.added.size();
            if (added == 0) {
                file.added = prefixAt(end, end > 0 ? file.bytes.back() : '\n');
            }
            if (place == file.size() && file.holdsBefore(*row.row.before, place)) {
                file.added += text;
                target.missing.push_back(unplaced(std::move(row), target.file));
                continue;
            }
            file.dropAddedFrom(added);
        }
        // Other bytes at the place, another file at the name (a person changed it), or an older
        // app's line: its row may be anywhere in the file.
        if (file.claimEqual(text)) {
            foundElsewhere(file, std::move(row));
        } else {
            target.missing.push_back(unplaced(std::move(row), target.file));
        }
    }
    for (const std::unique_ptr<FileRows>& file : files) {
        for (OwedRow& row : file->lookups) {
            if (file->readError != 0 || file->folderGone) {
                keep(*file, std::move(row));
            } else if (file->claimEqual(row.row.text)) {
                foundElsewhere(*file, std::move(row));
            } else {
                file->missing.push_back(unplaced(std::move(row), file->file));
            }
        }
        file->lookups.clear();
        // How a file that cannot be read ends is not known: nothing is written to it. A folder
        // that is gone is made again for the rows known to be missing.
        if (file->readError != 0) {
            for (OwedRow& row : file->missing) {
                keep(*file, std::move(row));
            }
            file->missing.clear();
        }
    }
    for (const auto& [file, count] : unread) {
        logger().error("could not read the CSV log " + file->file.string() + " to see which rows it lacks: " +
                       described(file->readError != 0 ? file->readError : ENOENT) + ", keeping " +
                       std::to_string(count) + (count == 1 ? " CSV row" : " CSV rows") + when +
                       " to try again");
    }

    // Found away from their places: on disk before their lines go.
    std::vector<FileRows*> unsynced;
    for (const auto& [file, row] : foundAway) {
        if (std::find(unsynced.begin(), unsynced.end(), file) != unsynced.end()) {
            continue;
        }
        const Descriptor descriptor(
            ::open(file->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (descriptor.get() < 0 || ::fdatasync(descriptor.get()) != 0) {
            logger().error("could not sync the CSV log " + file->file.string() + ": " + described(errno) +
                           ", keeping the rows found there owed");
            fail(CSVWriteResult::failed);
            unsynced.push_back(file);
        }
    }
    for (auto& [file, row] : foundAway) {
        if (std::find(unsynced.begin(), unsynced.end(), file) != unsynced.end()) {
            outcome.owed.push_back(std::move(row));
        } else {
            outcome.written.push_back(row.id);
        }
    }

    std::vector<FileRows*> writing;
    for (const std::unique_ptr<FileRows>& file : files) {
        if (!file->missing.empty() || file->completed) {
            writing.push_back(file.get());
        }
    }
    // What is owed of a file whose rows could not be written: their places are taken back.
    const auto owedOf = [&](FileRows& file) {
        if (file.completed) {
            outcome.owed.push_back(*file.completed);
        }
        for (const OwedRow& row : file.missing) {
            outcome.owed.push_back(unplaced(row, file.file));
        }
    };
    std::vector<SecureFile::AppendTarget> targets;
    std::vector<std::string> appended;
    std::vector<OwedRow> moved;
    const CSVWriteResult opened = writing.empty() ? CSVWriteResult::written : guarded([&] {
        // The CSV folder itself, never another.
        SecureFile::ensureSubfolder(folder);
        for (FileRows* file : writing) {
            SecureFile::AppendTarget& target = targets.emplace_back(SecureFile::openForAppending(file->file));
            const auto size = static_cast<std::uint64_t>(target.size);
            if (size != file->bytes.size() && file->completed) {
                // Changed since it was read: the row cut short is written whole.
                file->missing.insert(file->missing.begin(), unplaced(*file->completed, file->file));
                file->completed.reset();
                file->completion.clear();
            }
            const std::optional<std::string> tail =
                size == file->bytes.size() ? std::optional(file->bytes.substr(static_cast<std::size_t>(
                                                 size - std::min(size, CSVRowCheck::window))))
                                           : tailOf(target.descriptor.get(), size);
            std::string bytes = file->completion.empty() ? prefixAt(size, lastByte(tail)) : file->completion;
            CSVRowCheck before = checkAfter(size, tail, bytes);
            for (const OwedRow& row : file->missing) {
                OwedRow& placedRow = moved.emplace_back(row);
                placedRow.row.offset = size + bytes.size();
                placedRow.row.before = before;
                before.hash = CSVRowCheck::extend(before.hash, row.row.text);
                bytes += row.row.text;
            }
            appended.push_back(std::move(bytes));
        }
    });
    if (opened != CSVWriteResult::written) {
        for (FileRows* file : writing) {
            owedOf(*file);
        }
        fail(opened);
        writing.clear();
    } else if (!moved.empty() && rowJournal_) {
        try {
            // Before the rows: a kill after them must find them where the journal says.
            rowJournal_->place(moved);
        } catch (const std::exception& error) {
            logger().error("could not note in the scan journal where missing CSV rows go: " +
                           std::string(error.what()));
            for (FileRows* file : writing) {
                owedOf(*file);
            }
            fail(CSVWriteResult::failed);
            writing.clear();
        }
    }
    bool wrote = false;
    for (std::size_t i = 0; i < writing.size(); ++i) {
        FileRows& file = *writing[i];
        const std::size_t count = file.missing.size() + (file.completed ? 1 : 0);
        const std::string rowsText = std::to_string(count) + (count == 1 ? " CSV row" : " CSV rows") + when;
        const CSVWriteResult written = guarded([&] {
            SecureFile::appendTo(targets[i], appended[i], true);
            if (targets[i].created) {
                syncFolder(current);
            }
        });
        if (written != CSVWriteResult::written) {
            logger().error("could not write " + rowsText + " to " + file.file.string() +
                           ", keeping them to try again");
            owedOf(file);
            fail(written);
            continue;
        }
        wrote = true;
        if (file.completed) {
            outcome.written.push_back(file.completed->id);
        }
        for (const OwedRow& row : file.missing) {
            outcome.written.push_back(row.id);
        }
        logger().notice("wrote " + rowsText + " to " + file.file.string());
        // The next row placed in this file starts from where it ends now.
        std::lock_guard guard(files_);
        if (current_ && current_->path == file.file) {
            current_.reset();
        }
    }
    outcome.result = outcome.owed.empty() ? (wrote ? std::optional(CSVWriteResult::written) : std::nullopt)
                                          : failure.value_or(CSVWriteResult::failed);
    return outcome;
}

} // namespace vantorel
