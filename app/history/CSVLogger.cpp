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

void failed(const std::string& description, long code) {
    logger().error("could not append to the CSV log: " + description + " (code " + std::to_string(code) +
                   ")");
}

void syncFolder(const std::filesystem::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        const int error = errno;
        // The row is written; only a power cut could still lose the new file.
        logger().error("could not sync the CSV folder after starting a new file: " +
                       std::string(std::strerror(error)) + " (code " + std::to_string(error) + ")");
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

// The byte before `size`, or a line end for an empty file.
char lastByte(int fd, std::uint64_t size) {
    char byte = '\n';
    if (size > 0 && ::pread(fd, &byte, 1, static_cast<off_t>(size - 1)) != 1) {
        byte = '\n';
    }
    return byte;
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

// Only a month's file directly in the CSV folder, of the month its row's text starts with,
// takes rows at a start: a damaged journal line must not write anywhere else.
bool isMonthFileFor(const CSVRowPlace& place, const std::filesystem::path& folder) {
    const std::string name = place.file.filename().string();
    if (place.file != normalFolder(folder) / name || name.size() != 17 || !name.starts_with("scans-") ||
        !name.ends_with(".csv") || name[10] != '-') {
        return false;
    }
    for (const std::size_t digit : {6, 7, 8, 9, 11, 12}) {
        if (name[digit] < '0' || name[digit] > '9') {
            return false;
        }
    }
    return place.text.compare(0, 7, name, 6, 7) == 0;
}

// One file's rows as a start finds them, and what it owes.
struct FileRows {
    std::filesystem::path file;
    std::string bytes;
    // Where each line starts; a last line without its line end was cut short.
    std::vector<std::size_t> starts;
    std::set<std::size_t> claimed;
    // The rest of a row cut short where the file ends, and its entry.
    std::string completion;
    std::optional<JournaledEntry> completed;
    // Entries whose rows are missing; each `row` holds the text, its offset is found on writing.
    std::vector<JournaledEntry> missing;

    explicit FileRows(std::filesystem::path path) : file(std::move(path)) {
        int error = 0;
        bytes = readWholeFile(file, error).value_or(std::string());
        for (std::size_t start = 0; start < bytes.size();) {
            starts.push_back(start);
            const std::size_t end = bytes.find('\n', start);
            start = end == std::string::npos ? bytes.size() : end + 1;
        }
    }

    std::string_view line(std::size_t index) const {
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : bytes.size();
        return std::string_view(bytes).substr(starts[index], end - starts[index]);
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
};

} // namespace

struct CSVLogger::OpenFile {
    std::filesystem::path path;
    std::filesystem::path folder;
    SecureFile::AppendTarget target;
    dev_t device = 0;
    ino_t inode = 0;
    // Guarded by files_: where the next row placed here starts, and whether the file ended
    // inside a line when it was opened.
    std::uint64_t end = 0;
    bool lineEndOwed = false;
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
    // The entry with its row's place.
    JournaledEntry entry;
    bool journaled = false;
};

struct CSVLogger::RepairOutcome {
    // None when nothing had to be written.
    std::optional<CSVWriteResult> result;
    std::vector<Uuid> written;
    std::vector<JournaledEntry> owed;
    std::size_t rowsWritten = 0;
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

void CSVLogger::setRowJournal(RowJournal journal) {
    rowJournal_ = std::move(journal);
}

std::shared_ptr<CSVLogger::OpenFile> CSVLogger::openFile(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder) {
    auto opened = std::make_shared<OpenFile>(OpenFile{file, folder, SecureFile::openForAppending(file)});
    struct stat info {};
    if (::fstat(opened->target.descriptor.get(), &info) != 0) {
        throw PosixError::fromErrno("fstat");
    }
    opened->device = info.st_dev;
    opened->inode = info.st_ino;
    opened->end = static_cast<std::uint64_t>(opened->target.size);
    // After a power cut, or rows a failed write cut back, the file may end inside a line.
    opened->lineEndOwed = lastByte(opened->target.descriptor.get(), opened->end) != '\n';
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
    auto placed = std::make_shared<RowWrite>();
    RowWrite& write = *placed;
    const CSVWriteResult opened = guarded([&] {
        const TimeZone zone = zone_();
        std::string line = CSV::line(row(entry, zone), options());
        std::filesystem::path file = folder / fileName(entry.date, zone);
        // The place comes from what this run knows of the file: no system call on the way to
        // the acknowledgement once the month's file is open. The queue checks it on writing.
        std::lock_guard guard(files_);
        if (!current_ || current_->path != file) {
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
        write.bytes += line;
        open.end += write.bytes.size();
        write.entry = JournaledEntry{entry, true, CSVRowPlace{std::move(file), offset, std::move(line)}};
        // In the order of the places.
        rows_.push_back(placed);
    });
    if (opened != CSVWriteResult::written) {
        journal(std::nullopt);
        report(opened);
        return opened;
    }
    const bool journaled = journal(write.entry.row);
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
    for (const std::shared_ptr<RowWrite>& row : ready) {
        writeRow(std::move(*row));
    }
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

void CSVLogger::writeRow(RowWrite write) {
    CSVRowPlace& place = *write.entry.row;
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
            const std::uint64_t placedEnd = write.start + write.bytes.size();
            write.bytes = prefixAt(size, lastByte(fd, size)) + place.text;
            place.offset = size + write.bytes.size() - place.text.size();
            {
                std::lock_guard guard(files_);
                file->lineEndOwed = false; // this row ends the file now
                if (file == write.file) {
                    file->end = file->end + (size + write.bytes.size()) - placedEnd;
                } else {
                    file->end += write.bytes.size();
                }
            }
            if (write.journaled && rowJournal_.place) {
                try {
                    rowJournal_.place(std::span(&write.entry, 1));
                } catch (const std::exception& error) {
                    // The start's repair looks for the row by its bytes.
                    logger().error("could not note in the scan journal where a CSV row moved: " +
                                   std::string(error.what()));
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
        if (write.journaled) {
            unwritten_.push_back(write.entry.entry.id);
            owed_.push_back(std::move(write.entry));
        }
        report(result);
        return;
    }
    if (write.journaled && rowJournal_.written) {
        rowJournal_.written(std::span(&write.entry.entry.id, 1));
    }
    report(result);
    // The folder takes rows again: those it refused before follow, now and then.
    constexpr auto retryEvery = std::chrono::seconds(10);
    if (!owed_.empty() && std::chrono::steady_clock::now() - owedTried_ >= retryEvery) {
        repairOwed(std::exchange(owed_, {}), file->folder, false);
    }
}

void CSVLogger::repair(std::vector<JournaledEntry> journaled, std::filesystem::path folder) {
    queue_.async([this, journaled = std::move(journaled), folder = std::move(folder)]() mutable {
        repairOwed(std::move(journaled), folder, true);
    });
}

void CSVLogger::repairOwed(std::vector<JournaledEntry> owed, const std::filesystem::path& folder,
                           bool atStart) {
    owedTried_ = std::chrono::steady_clock::now();
    RepairOutcome outcome = writeMissing(owed, folder);
    if (!outcome.written.empty() && rowJournal_.written) {
        rowJournal_.written(outcome.written);
    }
    std::erase_if(unwritten_, [&](const Uuid& id) {
        return std::find(outcome.written.begin(), outcome.written.end(), id) != outcome.written.end();
    });
    const char* when = atStart ? " left out when the app stopped" : " left out earlier";
    if (outcome.rowsWritten > 0) {
        logger().notice("wrote " + std::to_string(outcome.rowsWritten) +
                        (outcome.rowsWritten == 1 ? " CSV row" : " CSV rows") + when);
    }
    if (!outcome.owed.empty()) {
        logger().error("could not write " + std::to_string(outcome.owed.size()) +
                       (outcome.owed.size() == 1 ? " CSV row" : " CSV rows") + when +
                       ", keeping them in the scan journal to try again");
    }
    for (JournaledEntry& entry : outcome.owed) {
        owed_.push_back(std::move(entry));
    }
    if (outcome.result) {
        report(*outcome.result);
    }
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

CSVLogger::RepairOutcome CSVLogger::writeMissing(std::span<const JournaledEntry> journaled,
                                                 const std::filesystem::path& folder) {
    RepairOutcome outcome;
    if (!folder.is_absolute()) {
        for (const JournaledEntry& line : journaled) {
            if (line.row || !line.rowRecorded) {
                outcome.owed.push_back(line);
            }
        }
        if (!outcome.owed.empty()) {
            failed("the CSV folder is not an absolute path: " + folder.string(), EINVAL);
            outcome.result = CSVWriteResult::failed;
        }
        return outcome;
    }
    std::vector<std::unique_ptr<FileRows>> files;
    const auto rowsOf = [&](const std::filesystem::path& file) -> FileRows& {
        for (const std::unique_ptr<FileRows>& rows : files) {
            if (rows->file == file) {
                return *rows;
            }
        }
        return *files.emplace_back(std::make_unique<FileRows>(file));
    };
    const TimeZone zone = zone_();
    // Entries whose rows are not at their places, and whether a changed file or a damaged
    // place is to blame (said once each, when their rows turn up elsewhere).
    struct Search {
        JournaledEntry entry;
        bool displaced = false;
    };
    std::vector<Search> searches;
    // Entries whose journal lines must hear of their rows' places.
    std::vector<JournaledEntry> moved;
    for (const JournaledEntry& line : journaled) {
        if (line.rowRecorded && !line.row) {
            continue; // it owes no row
        }
        if (line.row && isMonthFileFor(*line.row, folder)) {
            const CSVRowPlace& place = *line.row;
            FileRows& rows = rowsOf(place.file);
            // Its write failed in this run: an equal row there is another entry's.
            if (std::find(unwritten_.begin(), unwritten_.end(), line.entry.id) != unwritten_.end()) {
                rows.missing.push_back(line);
                continue;
            }
            const auto at = std::find(rows.starts.begin(), rows.starts.end(), place.offset);
            if (at != rows.starts.end() && at != rows.starts.begin()) {
                const std::string_view there = rows.line(static_cast<std::size_t>(at - rows.starts.begin()));
                if (there == place.text && rows.claimed.insert(place.offset).second) {
                    outcome.written.push_back(line.entry.id);
                    continue;
                }
                // A row cut short where the file ends.
                if (!there.ends_with('\n') && there.size() < place.text.size() &&
                    place.text.starts_with(there) && !rows.completed &&
                    rows.claimed.insert(place.offset).second) {
                    rows.completion = place.text.substr(there.size());
                    rows.completed = line;
                    continue;
                }
            }
            // Its row not yet written is the usual case: the file ends where it was to start.
            searches.push_back(Search{line, place.offset != rows.bytes.size()});
            continue;
        }
        JournaledEntry owed = line;
        if (line.row) {
            logger().error("a scan journal line names a damaged place for its CSV row (" +
                           line.row->file.string() +
                           "), looking for the row in its month's file in the CSV folder instead");
        }
        // Only the text can tell, rendered now.
        owed.rowRecorded = true;
        owed.row = CSVRowPlace{normalFolder(folder) / fileName(line.entry.date, zone), 0,
                               CSV::line(row(line.entry, zone), options())};
        searches.push_back(Search{std::move(owed), false});
    }
    for (Search& search : searches) {
        const CSVRowPlace& place = *search.entry.row;
        FileRows& rows = rowsOf(place.file);
        if (rows.claimEqual(place.text)) {
            if (search.displaced) {
                logger().error(
                    "found a CSV row away from the place its scan journal line names: the file was "
                    "changed or the place is damaged");
            }
            outcome.written.push_back(search.entry.entry.id);
            continue;
        }
        rows.missing.push_back(std::move(search.entry));
    }
    std::erase_if(files, [](const std::unique_ptr<FileRows>& rows) {
        return rows->missing.empty() && rows->completion.empty();
    });
    if (files.empty()) {
        return outcome;
    }

    const auto owedOf = [](const FileRows& rows, std::vector<JournaledEntry>& out) {
        if (rows.completed) {
            out.push_back(*rows.completed);
        }
        out.insert(out.end(), rows.missing.begin(), rows.missing.end());
    };
    std::vector<SecureFile::AppendTarget> targets;
    std::vector<std::string> appended;
    const CSVWriteResult opened = guarded([&] {
        // The CSV folder itself, never another.
        SecureFile::ensureSubfolder(folder);
        for (const std::unique_ptr<FileRows>& rows : files) {
            SecureFile::AppendTarget& target = targets.emplace_back(SecureFile::openForAppending(rows->file));
            const auto size = static_cast<std::uint64_t>(target.size);
            std::string bytes = rows->completion.empty()
                                    ? prefixAt(size, lastByte(target.descriptor.get(), size))
                                    : rows->completion;
            for (JournaledEntry& entry : rows->missing) {
                entry.row->offset = size + bytes.size();
                bytes += entry.row->text;
                moved.push_back(entry);
            }
            appended.push_back(std::move(bytes));
        }
    });
    if (opened != CSVWriteResult::written) {
        for (const std::unique_ptr<FileRows>& rows : files) {
            owedOf(*rows, outcome.owed);
        }
        outcome.result = opened;
        return outcome;
    }
    try {
        // Before the rows: a kill after them must find them where the journal says.
        if (rowJournal_.place) {
            rowJournal_.place(moved);
        }
    } catch (const std::exception& error) {
        logger().error("could not note in the scan journal where missing CSV rows go: " +
                       std::string(error.what()));
        for (const std::unique_ptr<FileRows>& rows : files) {
            owedOf(*rows, outcome.owed);
        }
        outcome.result = CSVWriteResult::failed;
        return outcome;
    }
    outcome.result = CSVWriteResult::written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileRows& rows = *files[i];
        const CSVWriteResult written = guarded([&] {
            SecureFile::appendTo(targets[i], appended[i], true);
            if (targets[i].created) {
                syncFolder(folder);
            }
        });
        if (written != CSVWriteResult::written) {
            outcome.result = written;
            owedOf(rows, outcome.owed);
            continue;
        }
        std::vector<JournaledEntry> done;
        owedOf(rows, done);
        for (const JournaledEntry& entry : done) {
            outcome.written.push_back(entry.entry.id);
        }
        outcome.rowsWritten += done.size();
        // The next row placed in this file starts from where it ends now.
        std::lock_guard guard(files_);
        if (current_ && current_->path == rows.file) {
            current_.reset();
        }
    }
    return outcome;
}

} // namespace vantorel
