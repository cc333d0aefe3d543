#include "app/history/CSVLogger.h"

#include "app/history/CSVMonthFiles.h"
#include "app/history/CSVRowFormat.h"
#include "app/history/CSVRowRepair.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vantorel {

using namespace monthfiles;

struct CSVLogger::OpenFile {
    std::filesystem::path path;
    std::filesystem::path folder;
    std::shared_ptr<CSVWrittenFile> written;
    // Guarded by files_: where the next row placed here starts, the byte before it (as the file
    // ended when opened, maybe inside a line), and what it holds from the check's start to `end`.
    std::uint64_t end = 0;
    char last = '\n';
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

CSVLogger::CSVLogger(ZoneSource zone) : CSVLogger(std::move(zone), Options{}) {}

CSVLogger::CSVLogger(ZoneSource zone, Options options)
    : zone_(std::move(zone)), fileSystem_(std::move(options.fileSystem)), now_(std::move(options.now)),
      queue_(queueLabel, std::move(options.timeline)) {}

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
                SecureFile::ensureSubfolder(folder, *fileSystem_, SecureFile::Durability::durable);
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
        write.bytes = prefixAt(open.end, open.last);
        open.last = '\n';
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
    WrittenRows written;
    std::filesystem::path folder;
    std::vector<CSVWriteResult> results;
    for (const std::shared_ptr<RowWrite>& row : ready) {
        results.push_back(writeRow(std::move(*row), written, folder));
    }
    if (rowJournal_) {
        for (const auto& [file, ids] : written) {
            rowJournal_->rowsWrittenTo(ids, file);
        }
    }
    // One outcome for each append; a row written says whether rows are still owed.
    const CSVWriteResult afterRows = folder.empty() ? CSVWriteResult::failed : afterWritten(folder);
    for (const CSVWriteResult result : results) {
        report(result == CSVWriteResult::written ? afterRows : result);
    }
}

void CSVLogger::flush() {
    queue_.sync([this] { writeRows(); });
}

// The order of writes of a row: its journal line, synced, names its place (or its new place,
// when the file moved on); then the row goes there, unsynced, and a new month's file has its
// folder synced; the journal syncs the file (and its folder, for a name not synced yet) and
// finds the row where it was written, or syncs it in the file a person moved away, before it
// lets the line go. A row without a line is synced here. A failed write is cut back and owed,
// written nowhere.
CSVWriteResult CSVLogger::writeRow(RowWrite write, WrittenRows& written, std::filesystem::path& folder) {
    CSVRowPlace& place = write.row.row;
    std::shared_ptr<OpenFile> file;
    // Where a failed write cuts the file back to, once bytes may have gone.
    std::optional<std::uint64_t> cutBackTo;
    const CSVWriteResult result = guarded([&] {
        file = fileNamed(write.file);
        const int fd = file->written->descriptor.get();
        struct stat info {};
        if (const int failed = fileSystem_->fstat(fd, info); failed != 0) {
            throw PosixError(-failed, "fstat");
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size != write.start || file != write.file) {
            // Another writer came first, or the file was replaced: the row goes where the file
            // ends now, and the journal hears so before it is written.
            const std::optional<std::string> tail = tailOf(*fileSystem_, fd, size);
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
        SecureFile::writeAll(write.bytes, fd, *fileSystem_);
        // No journal line can write this row again: it must be on disk now.
        if (!write.journaled) {
            if (const int synced = fileSystem_->fdatasync(fd); synced != 0) {
                throw PosixError(-synced, "fdatasync");
            }
        }
        if (file->written->created && !file->folderSynced) {
            // A month's new file: its name must survive a power cut too, not only its bytes. Where
            // this fails, the journal syncs the folder before it lets the rows' lines go.
            file->folderSynced = syncFolder(*fileSystem_, file->folder);
            file->written->nameSynced = file->folderSynced;
        }
    });
    if (result != CSVWriteResult::written) {
        rowFailed_ = true;
        if (cutBackTo) {
            // The next record must not be glued onto a partial one.
            while (fileSystem_->ftruncate(file->written->descriptor.get(), static_cast<off_t>(*cutBackTo)) ==
                   -EINTR) {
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
        if (written.empty() || written.back().first != file->written) {
            written.emplace_back(file->written, std::vector<Uuid>());
        }
        written.back().second.push_back(write.row.id);
    }
    folder = file->folder;
    return result;
}

std::shared_ptr<CSVLogger::OpenFile> CSVLogger::fileNamed(const std::shared_ptr<OpenFile>& placed) {
    struct stat named {};
    const int found = fileSystem_->stat(placed->path, named);
    if (found == 0 && named.st_dev == placed->written->device && named.st_ino == placed->written->inode) {
        return placed;
    }
    if (isMissing(found)) {
        // Moved away or deleted: the rows written to it went with it, and the next save knows
        // not to write them again.
        placed->written->nameVacated = true;
    } else if (found == 0 && !placed->written->nameVacated) {
        placed->written->replaced = true;
    }
    // Replaced (an editor's save) or removed: rows go to the file that has the name.
    std::lock_guard guard(files_);
    if (current_ && current_ != placed && current_->path == placed->path &&
        fileSystem_->stat(placed->path, named) == 0 && named.st_dev == current_->written->device &&
        named.st_ino == current_->written->inode) {
        return current_;
    }
    std::shared_ptr<OpenFile> reopened = openFile(placed->path, placed->folder);
    if (current_ == placed) {
        current_ = reopened;
    }
    return reopened;
}

std::shared_ptr<CSVLogger::OpenFile> CSVLogger::openFile(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder) {
    SecureFile::AppendTarget target = [&] {
        try {
            return SecureFile::openForAppending(file, *fileSystem_);
        } catch (const PosixError& error) {
            if (error.number() != ENOENT) {
                throw;
            }
            // The folder was removed while the app ran.
            SecureFile::ensureSubfolder(folder, *fileSystem_, SecureFile::Durability::durable);
            return SecureFile::openForAppending(file, *fileSystem_);
        }
    }();
    auto written = std::make_shared<CSVWrittenFile>();
    written->descriptor = std::move(target.descriptor);
    written->created = target.created;
    const int fd = written->descriptor.get();
    struct stat info {};
    if (const int failed = fileSystem_->fstat(fd, info); failed != 0) {
        throw PosixError(-failed, "fstat");
    }
    written->device = info.st_dev;
    written->inode = info.st_ino;
    if (written->created) {
        madeAt(file, info.st_dev, info.st_ino);
    }
    std::erase_if(opened_, [](const auto& open) { return open.second.expired(); });
    opened_.emplace_back(file, written);
    auto opened =
        std::make_shared<OpenFile>(OpenFile{file, folder, std::move(written), 0, '\n', CSVRowCheck{}, false});
    opened->end = static_cast<std::uint64_t>(target.size);
    const std::optional<std::string> tail = tailOf(*fileSystem_, fd, opened->end);
    // After a power cut, or rows a failed write cut back, the file may end inside a line.
    opened->last = lastByte(tail);
    opened->check = checkAfter(opened->end, tail, "");
    return opened;
}

void CSVLogger::madeAt(const std::filesystem::path& file, dev_t device, ino_t inode) {
    for (const auto& [path, open] : opened_) {
        const std::shared_ptr<CSVWrittenFile> written = open.lock();
        if (written && path.native() == file.native() &&
            (written->device != device || written->inode != inode)) {
            written->nameVacated = true;
        }
    }
}

CSVWriteResult CSVLogger::afterWritten(const std::filesystem::path& folder) {
    if (!rowJournal_ || !rowJournal_->owesRows()) {
        owedFailure_.reset();
        owedRetryDelay_ = owedRetry;
        return CSVWriteResult::written;
    }
    // The folder takes rows again: those it refused before follow, and now and then those a
    // file still refuses are tried again.
    if (rowFailed_.exchange(false) || now_() - owedTried_ >= owedRetryDelay_) {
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
    owedTried_ = now_();
    CSVRowRepair::Outcome outcome =
        CSVRowRepair(*fileSystem_, folder, rowJournal_,
                     atStart ? " left out when the app stopped" : " left out earlier")
            .run(std::move(rows));
    {
        // The next row placed in a file the repair added to starts from where it ends now.
        std::lock_guard guard(files_);
        for (const CSVRowRepair::Outcome::Made& made : outcome.made) {
            madeAt(made.path, made.device, made.inode);
        }
        if (current_ && std::find(outcome.appendedTo.begin(), outcome.appendedTo.end(), current_->path) !=
                            outcome.appendedTo.end()) {
            current_.reset();
        }
    }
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
    return CSVRowFormat::options();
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
    return CSVRowFormat::row(entry, zone);
}

std::string CSVLogger::headerData() {
    return CSVRowFormat::headerData();
}

std::string CSVLogger::exportData(std::span<const LogEntry> entries, const TimeZone& zone) {
    std::vector<CSV::Row> rows;
    rows.reserve(entries.size());
    for (const LogEntry& entry : entries) {
        rows.push_back(row(entry, zone));
    }
    return CSV::document(CSVRowFormat::header(), rows, options());
}

} // namespace vantorel