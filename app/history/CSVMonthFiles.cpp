#include "app/history/CSVMonthFiles.h"

#include "app/history/CSVRowFormat.h"
#include "core/csv/CSV.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vantorel::monthfiles {

const Logger& logger() {
    static const Logger csv("dev.uzuvazi.vidurido.mac", "csv");
    return csv;
}

std::string described(int error) {
    const int known = knownErrnoOrEIO(error);
    return std::string(std::strerror(known)) + " (code " + std::to_string(known) + ")";
}

void failed(const std::string& description, long code) {
    logger().error("could not append to the CSV log: " + description + " (code " + std::to_string(code) +
                   ")");
}

bool syncFolder(FileSystem& fileSystem, const std::filesystem::path& folder) {
    if (const int synced = SecureFile::syncFolder(folder, fileSystem); synced != 0) {
        logger().error("could not sync the CSV folder " + folder.string() + ": " + described(-synced));
        return false;
    }
    return true;
}

namespace {

// `size` bytes from `from`; none when the file cannot be read there or ends before.
std::optional<std::string> readAt(FileSystem& fileSystem, int fd, std::uint64_t from, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count =
            fileSystem.pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(from + done));
        if (count == -EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

// 0, or the errno when not every byte was written. `fd` is not opened for appending.
int writeAt(FileSystem& fileSystem, int fd, std::uint64_t at, std::string_view bytes) {
    if (const off_t moved = fileSystem.lseek(fd, static_cast<off_t>(at), SEEK_SET); moved < 0) {
        return static_cast<int>(-moved);
    }
    try {
        SecureFile::writeAll(bytes, fd, fileSystem);
    } catch (const PosixError& error) {
        return error.number();
    }
    return 0;
}

} // namespace

int writeAgainFrom(FileSystem& fileSystem, int fd, std::uint64_t from, std::optional<CutBack>& owed) {
    if (!owed) {
        struct stat info {};
        if (const int failed = fileSystem.fstat(fd, info); failed != 0) {
            return -failed;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size <= from) {
            return 0;
        }
        std::optional<std::string> bytes = readAt(fileSystem, fd, from, static_cast<std::size_t>(size - from));
        if (!bytes) {
            return EIO;
        }
        owed = CutBack{from, std::move(*bytes)};
    }
    // An appending descriptor writes at the end, wherever it is aimed: cut back, then append.
    // Until the append is whole, the bytes are owed: the file alone no longer holds them.
    if (const int cut = fileSystem.ftruncate(fd, static_cast<off_t>(owed->from)); cut != 0) {
        return -cut;
    }
    try {
        SecureFile::writeAll(owed->bytes, fd, fileSystem);
    } catch (const PosixError& error) {
        return error.number();
    }
    owed.reset();
    return 0;
}

std::optional<std::string> tailOf(FileSystem& fileSystem, int fd, std::uint64_t size) {
    const std::uint64_t from = size - std::min(size, CSVRowCheck::window);
    return readAt(fileSystem, fd, from, static_cast<std::size_t>(size - from));
}

char lastByte(const std::optional<std::string>& tail) {
    return tail && !tail->empty() ? tail->back() : '\n';
}

CSVRowCheck checkAfter(std::uint64_t size, const std::optional<std::string>& tail, std::string_view prefix) {
    const std::string_view before = tail ? std::string_view(*tail) : std::string_view();
    return CSVRowCheck{size - before.size(),
                       CSVRowCheck::extend(CSVRowCheck::extend(CSVRowCheck::emptyHash, before), prefix)};
}

std::string prefixAt(std::uint64_t size, char last) {
    if (size == 0) {
        return CSVRowFormat::headerData();
    }
    return last == '\n' ? std::string() : std::string("\r\n");
}

std::filesystem::path normalFolder(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::string scanOf(std::string_view text) {
    const std::vector<CSV::Row> rows = CSV::parse(text);
    if (rows.empty() || rows[0].size() < 2) {
        return "a scan";
    }
    return "the scan from " + rows[0][1] + " at " + rows[0][0];
}

OwedRow unplaced(OwedRow owed, const std::filesystem::path& file, bool lookFirst) {
    owed.row.file = file;
    owed.row.offset.reset();
    owed.row.before.reset();
    owed.row.syncFailed = false;
    owed.lookFirst = lookFirst;
    return owed;
}

bool SyncedNames::holds(const std::filesystem::path& file, const struct stat& info) const {
    const auto at = synced_.find(file);
    return at != synced_.end() && at->second == std::pair(info.st_dev, info.st_ino);
}

void SyncedNames::note(const std::filesystem::path& file, const struct stat& info) {
    note(file, info.st_dev, info.st_ino);
}

void SyncedNames::note(const std::filesystem::path& file, dev_t device, ino_t inode) {
    synced_[file] = {device, inode};
}

std::optional<NotSynced> syncFile(FileSystem& fileSystem, const std::filesystem::path& file,
                                  std::span<const Overwrite> overwrites, std::span<const Held> held,
                                  SyncedNames* names, const CSVWrittenFile* written) {
    // Any descriptor of a file syncs what was written to it through another. Not for
    // appending: Linux writes an appending descriptor's bytes at the end, wherever they are aimed.
    const int access = overwrites.empty() ? O_RDONLY : O_RDWR;
    const FileSystem::Descriptor descriptor(
        fileSystem, fileSystem.open(file, access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const int fd = descriptor.get();
    if (fd < 0) {
        if (overwrites.empty() && isMissing(fd)) {
            // Moved away or deleted, and the rows with it: kept there for good.
            if (const int synced = written ? fileSystem.fdatasync(written->descriptor.get()) : 0;
                synced != 0) {
                return NotSynced{"could not sync the CSV log moved away from " + file.string() + ": " +
                                     described(-synced),
                                 true};
            }
            return std::nullopt;
        }
        return NotSynced{"could not open the CSV log " + file.string() + " to sync it: " + described(-fd),
                         false};
    }
    for (const Overwrite& row : overwrites) {
        // Only over what was found: what a person changed since the file was read stays.
        if (readAt(fileSystem, fd, row.offset, row.found.size()) != row.found) {
            return NotSynced{"could not write the CSV rows found in " + file.string() +
                                 " again: the file changed while they were looked for",
                             false};
        }
        if (const int error = writeAt(fileSystem, fd, row.offset, row.bytes); error != 0) {
            return NotSynced{"could not write the CSV rows found in " + file.string() +
                                 " again: " + described(error),
                             true};
        }
    }
    // The rows written unsynced: their lines, about to go, were their only synced copy.
    if (const int synced = fileSystem.fdatasync(fd); synced != 0) {
        return NotSynced{"could not sync the CSV log " + file.string() + ": " + described(-synced), true};
    }
    const NotSynced replaced{"the CSV log " + file.string() + " was saved by another program", false, true};
    for (const Held& row : held) {
        // An editor's save of what it read before the row came puts a file without it in its place.
        if (readAt(fileSystem, fd, row.offset, row.bytes.size()) != row.bytes) {
            return replaced;
        }
    }
    // The descriptor keeps naming the file it opened: an editor's save during the sync puts
    // another at the name, and what was synced is no longer the month's file.
    struct stat opened {};
    struct stat named {};
    if (const int failed = fileSystem.fstat(fd, opened); failed != 0) {
        return NotSynced{"could not look at the CSV log " + file.string() + ": " + described(-failed), false};
    }
    if (const int found = fileSystem.stat(file, named); found != 0) {
        // Moved away or deleted meanwhile: the rows synced are where the file went.
        return isMissing(found) ? std::nullopt : std::optional(replaced);
    }
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return overwrites.empty() && held.empty() ? std::nullopt : std::optional(replaced);
    }
    if (names && names->holds(file, opened)) {
        return std::nullopt; // the name of this very file is synced already
    }
    // A name not synced yet: a new file, or one an editor put there.
    if (const int synced = SecureFile::syncFolder(file.parent_path(), fileSystem); synced != 0) {
        return NotSynced{"could not sync the CSV folder " + file.parent_path().string() + ": " +
                             described(-synced),
                         false};
    }
    if (names) {
        names->note(file, opened);
    }
    return std::nullopt;
}

} // namespace vantorel::monthfiles
