#include "app/history/CSVMonthFiles.h"

#include "app/history/CSVLogger.h"
#include "app/runtime/Descriptor.h"
#include "core/csv/CSV.h"

#include <fcntl.h>
#include <unistd.h>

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

void syncFolder(const std::filesystem::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        // The row is written; only a power cut could still lose the new file.
        logger().error("could not sync the CSV folder after starting a new file " + folder.string() + ": " +
                       described(errno));
    }
}

namespace {

// `size` bytes from `from`; none when the file cannot be read there or ends before.
std::optional<std::string> readAt(int fd, std::uint64_t from, std::size_t size) {
    std::string bytes(size, '\0');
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

// False with errno set when not every byte was written.
bool writeAt(int fd, std::uint64_t at, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t count =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            errno = count == 0 ? EIO : errno;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

std::optional<std::string> tailOf(int fd, std::uint64_t size) {
    const std::uint64_t from = size - std::min(size, CSVRowCheck::window);
    return readAt(fd, from, static_cast<std::size_t>(size - from));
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
        return CSVLogger::headerData();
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

std::optional<NotSynced> syncFile(const std::filesystem::path& file, std::span<const SameBytes> again,
                                  const SyncCall& sync) {
    // Any descriptor of a file syncs what was written to it through another. Not for
    // appending: Linux writes an appending descriptor's bytes at the end, wherever they are aimed.
    const int access = again.empty() ? O_RDONLY : O_RDWR;
    const Descriptor descriptor(::open(file.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    const int fd = descriptor.get();
    if (fd < 0) {
        if (again.empty() && (errno == ENOENT || errno == ENOTDIR)) {
            return std::nullopt;
        }
        return NotSynced{"could not open the CSV log " + file.string() + " to sync it: " + described(errno),
                         false};
    }
    for (const SameBytes& row : again) {
        // Only over the same bytes: what a person changed since the file was read stays.
        if (readAt(fd, row.offset, row.bytes.size()) != row.bytes) {
            return NotSynced{"could not write the CSV rows found in " + file.string() +
                                 " again: the file changed while they were looked for",
                             false};
        }
        if (!writeAt(fd, row.offset, row.bytes)) {
            return NotSynced{"could not write the CSV rows found in " + file.string() +
                                 " again: " + described(errno),
                             true};
        }
    }
    if (sync(fd) != 0) {
        return NotSynced{"could not sync the CSV log " + file.string() + ": " + described(errno), true};
    }
    return std::nullopt;
}

} // namespace vantorel::monthfiles
