/*
 * Opens a path, checks on the open descriptor that it is a regular file, then reads it whole.
 * Checking the descriptor rather than the path means a file swapped in between cannot pass for the
 * one checked. `error` is written only on failure.
 */
#include "app/history/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vantorel {

std::optional<std::string> readWholeFile(FileSystem& fileSystem, const std::filesystem::path& path,
                                         int& error) {
    // Non-blocking, so that a FIFO put in the file's place is refused rather than waited on.
    const FileSystem::Descriptor file(fileSystem,
                                      fileSystem.open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) {
        // A failed open leaves the negated errno in the descriptor, so -2 comes out as 2 (ENOENT).
        error = -file.get();
        return std::nullopt;
    }
    struct stat info {};
    if (const int failed = fileSystem.fstat(file.get(), info); failed != 0) {
        error = -failed;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    if (const int failed = fileSystem.readAll(file.get(), bytes); failed != 0) {
        error = -failed;
        return std::nullopt;
    }
    return bytes;
}

} // namespace vantorel
