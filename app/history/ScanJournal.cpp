#include "app/history/ScanJournal.h"

#include "app/history/StateDocument.h"
#include "app/history/WholeFile.h"
#include "app/runtime/Descriptor.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/DecodingError.h"
#include "core/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger persistence("dev.uzuvazi.vidurido.mac", "persistence");
    return persistence;
}

void syncFolder(const std::filesystem::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() >= 0) {
        ::fsync(descriptor.get());
    }
}

// Any descriptor of a file syncs what was written to it through another.
void syncRows(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (descriptor.get() < 0 ? errno != ENOENT && errno != ENOTDIR : ::fdatasync(descriptor.get()) != 0) {
            const int error = errno;
            // Its lines go all the same: keeping them would not bring back what the disk lost.
            logger().error("could not sync the CSV log " + file.string() + ": " + std::strerror(error) +
                           " (code " + std::to_string(error) + ")");
        }
    }
}

std::optional<std::filesystem::path> rowFileOf(const std::optional<CSVRowPlace>& row) {
    return row ? std::optional(row->file) : std::nullopt;
}

} // namespace

ScanJournal::ScanJournal(std::filesystem::path file) : file_(std::move(file)) {}

ScanJournal::~ScanJournal() = default;

std::vector<JournaledEntry> ScanJournal::recover() {
    std::lock_guard guard(lock_);
    appending_.reset();
    lines_.clear();
    int readError = 0;
    const std::optional<std::string> bytes = readWholeFile(file_, readError);
    if (!bytes) {
        if (readError != ENOENT && readError != ENOTDIR) {
            const int error = knownErrnoOrEIO(readError);
            logger().error("could not read the scan journal: " + std::string(std::strerror(error)) +
                           " (code " + std::to_string(error) + ")");
        }
        return {};
    }

    std::vector<JournaledEntry> entries;
    std::size_t start = 0;
    int unreadable = 0;
    // A last line without its newline was cut short by a kill while it was written.
    for (std::size_t end = bytes->find('\n'); end != std::string::npos; end = bytes->find('\n', start)) {
        const std::string_view text(bytes->data() + start, end - start);
        start = end + 1;
        if (text.empty()) {
            continue;
        }
        try {
            JournaledEntry entry = StateDocument::decodeJournalLine(text);
            // A row a killed run wrote may still be only in memory, like the new rows; one that
            // may be missing is owed until the repair has seen to it. An older app's line says
            // nothing of its row, so it may owe one too.
            const bool owed = entry.row.has_value() || !entry.rowRecorded;
            lines_.push_back(Line{entry.entry.id, std::string(text) + "\n", rowFileOf(entry.row), owed});
            entries.push_back(std::move(entry));
        } catch (const DecodingError&) {
            ++unreadable;
        }
    }
    if (unreadable > 0) {
        logger().error("skipped " + std::to_string(unreadable) + " unreadable lines of the scan journal");
    }
    try {
        rewrite();
    } catch (const std::exception& error) {
        logger().error("could not tidy the scan journal: " + std::string(error.what()));
    }
    return entries;
}

void ScanJournal::openForAppending() {
    if (appending_) {
        return;
    }
    SecureFile::createPrivateDirectory(file_.parent_path());
    const int fd =
        ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, SecureFile::fileMode);
    if (fd < 0) {
        throw PosixError::fromErrno("open");
    }
    appending_.emplace(fd);
    // The file's own name must survive a power cut too, not only its bytes.
    syncFolder(file_.parent_path());
}

void ScanJournal::append(const LogEntry& entry, const std::optional<CSVRowPlace>& row) {
    std::string line = StateDocument::encodeJournalLine(entry, row);
    line += '\n';
    std::lock_guard guard(lock_);
    openForAppending();
    const int fd = appending_->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw PosixError::fromErrno("fstat");
    }
    try {
        SecureFile::writeAll(line, fd);
        if (::fdatasync(fd) != 0) {
            throw PosixError::fromErrno("fdatasync");
        }
    } catch (...) {
        // A half line would swallow the next one.
        if (::ftruncate(fd, info.st_size) != 0) {
            appending_.reset();
        }
        throw;
    }
    lines_.push_back(Line{entry.id, std::move(line), rowFileOf(row), row.has_value()});
}

void ScanJournal::rowsWritten(std::span<const Uuid> written) {
    std::lock_guard guard(lock_);
    for (Line& line : lines_) {
        if (line.rowOwed && std::find(written.begin(), written.end(), line.id) != written.end()) {
            line.rowOwed = false;
        }
    }
}

void ScanJournal::place(std::span<const JournaledEntry> moved) {
    std::lock_guard guard(lock_);
    bool changed = false;
    for (const JournaledEntry& entry : moved) {
        for (Line& line : lines_) {
            if (line.id == entry.entry.id) {
                line.text = StateDocument::encodeJournalLine(entry.entry, entry.row) + "\n";
                line.rowFile = rowFileOf(entry.row);
                changed = true;
            }
        }
    }
    if (changed) {
        rewrite();
    }
}

std::vector<Uuid> ScanJournal::settle(std::span<const Uuid> saved) {
    const auto isSaved = [&](const Line& line) {
        return std::find(saved.begin(), saved.end(), line.id) != saved.end();
    };
    // Only rows written before their files are synced may go with their lines.
    std::vector<Uuid> leaving;
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard guard(lock_);
        for (const Line& line : lines_) {
            if (!isSaved(line) || line.rowOwed) {
                continue;
            }
            leaving.push_back(line.id);
            if (line.rowFile && std::find(files.begin(), files.end(), *line.rowFile) == files.end()) {
                files.push_back(*line.rowFile);
            }
        }
    }
    // Not holding the lock: a slow disk must not hold up the next scan's line.
    syncRows(files);
    std::lock_guard guard(lock_);
    const auto before = lines_.size();
    std::erase_if(lines_, [&](const Line& line) {
        return std::find(leaving.begin(), leaving.end(), line.id) != leaving.end();
    });
    if (lines_.size() != before) {
        rewrite();
    }
    std::vector<Uuid> staying;
    for (const Line& line : lines_) {
        if (isSaved(line)) {
            staying.push_back(line.id);
        }
    }
    return staying;
}

void ScanJournal::rewrite() {
    if (lines_.empty()) {
        // Kept, emptied: a file made afresh would need its folder synced again. Synced: lines
        // that come back after a power cut would be replayed into a history that let them go.
        if (!appending_) {
            const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) {
                if (errno == ENOENT) {
                    return;
                }
                throw PosixError::fromErrno("open");
            }
            appending_.emplace(fd);
        }
        if (::ftruncate(appending_->get(), 0) != 0) {
            throw PosixError::fromErrno("ftruncate");
        }
        if (::fdatasync(appending_->get()) != 0) {
            throw PosixError::fromErrno("fdatasync");
        }
        return;
    }
    std::string bytes;
    for (const Line& line : lines_) {
        bytes += line.text;
    }
    SecureFile::replaceAtomically(bytes, file_);
    appending_.reset(); // it names the file that was replaced
}

} // namespace vantorel
