/*
 * Writes, appends and moves files through a FileSystem whose calls report failure as a negative
 * errno. Whole files are written to a temporary neighbour, synced and renamed over the target,
 * while appends are synced in place. Failures are thrown by fail as std::system_error, except in
 * moveAside, which answers with an empty optional.
 */
#include "core/library/DurableFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace vantorel {
namespace {

// A file system may hand back anything; a number the C library has no name for becomes EIO.
[[noreturn]] void fail(int negativeErrno, const std::string& what) {
    // A value that is zero or positive is no negated errno and ends up as EIO as well.
    const int number = -negativeErrno;
    const bool known = number > 0 && ::strerrorname_np(number) != nullptr;
    throw std::system_error(known ? number : EIO, std::generic_category(), what);
}

// Times from outside: nothing before 1970, nothing not finite, nothing past the year 9999.
std::int64_t wholeSeconds(double now) {
    constexpr double latest = 253402300799.0;
    // Must come before the cast, since converting NaN or an infinity to an integer is undefined.
    // Positive infinity therefore gives 0, not the latest time.
    if (!std::isfinite(now) || now < 0) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(now, latest));
}

} // namespace

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can be opened as a directory.
std::string parentPath(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

DurableFiles::DurableFiles(std::shared_ptr<FileSystem> fileSystem, std::function<Uuid()> newId)
    : fileSystem_(std::move(fileSystem)), newId_(std::move(newId)) {}

// Continues after a partial write: if 4 of 10 bytes go out, the next call gets the other 6. On
// failure it throws with fd still open, so the caller must close it.
void DurableFiles::writeAll(std::string_view bytes, int fd) {
    std::size_t offset = 0;
    bool stalled = false;
    while (offset < bytes.size()) {
        ssize_t written = fileSystem_->write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written == -EINTR) {
            continue;
        }
        if (written < 0) {
            fail(static_cast<int>(written), "write");
        }
        if (written == 0) {
            // A write that moves nothing twice in a row will not move anything: a full
            // device that reports no error must not spin forever.
            if (stalled) {
                fail(-EIO, "write");
            }
            stalled = true;
            continue;
        }
        // Any progress clears the mark, so two separate empty writes do not add up to a failure.
        stalled = false;
        offset += static_cast<std::size_t>(written);
    }
}

void DurableFiles::writeDurably(std::string_view bytes, const std::string& target) {
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    // The fresh id keeps two writers of one target apart.
    const std::string temporary =
        parentPath(target) + "/." + lastComponent(target) + "." + newId_().description() + ".tmp";
    int fd = fileSystem_->open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(fd, "open " + temporary);
    }
    try {
        writeAll(bytes, fd);
    } catch (...) {
        // Results of the cleanup calls are ignored so that the first error is the one reported.
        fileSystem_->close(fd);
        fileSystem_->unlink(temporary);
        throw;
    }
    // The content must reach the disk before the rename, or a power loss could leave the target's
    // name on an incomplete file.
    if (int synced = fileSystem_->fsync(fd); synced < 0) {
        fileSystem_->close(fd);
        fileSystem_->unlink(temporary);
        fail(synced, "fsync " + temporary);
    }
    // Close can report a late write error, so it is checked before the target is replaced. The
    // descriptor is not closed a second time after a failure.
    if (int closed = fileSystem_->close(fd); closed < 0) {
        fileSystem_->unlink(temporary);
        fail(closed, "close " + temporary);
    }
    // Until this succeeds the target keeps its old content; the rename replaces it in one step.
    if (int renamed = fileSystem_->rename(temporary, target); renamed < 0) {
        fileSystem_->unlink(temporary);
        fail(renamed, "rename " + target);
    }
}

void DurableFiles::appendDurably(std::string_view bytes, const std::string& path) {
    bool created = true;
    // Trying an exclusive create first reveals whether the file is new, which decides on the
    // directory sync at the end.
    int fd = fileSystem_->open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd == -EEXIST) {
        created = false;
        fd = fileSystem_->open(path, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    }
    if (fd < 0) {
        fail(fd, "open " + path);
    }
    try {
        writeAll(bytes, fd);
    } catch (...) {
        // The file is not removed here, unlike in writeDurably, because it may hold earlier data.
        // Part of bytes may remain at its end.
        fileSystem_->close(fd);
        throw;
    }
    if (int synced = fileSystem_->fsync(fd); synced < 0) {
        fileSystem_->close(fd);
        fail(synced, "fsync " + path);
    }
    fileSystem_->close(fd);
    if (created) {
        // Without this a power loss could forget the new file with its synced lines.
        syncDirectory(parentPath(path));
    }
}

void DurableFiles::createPrivateStoreDirectory(const std::string& path) {
    // The search starts behind a leading slash, so "/a/b" is handled as "/a" and then "/a/b".
    std::size_t at = path.find('/', 1);
    while (true) {
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && !fileSystem_->exists(part)) {
            const int made = fileSystem_->mkdir(part, 0700);
            // EEXIST means another process made the folder after the check above, which is just as
            // good.
            if (made < 0 && made != -EEXIST) {
                fail(made, "mkdir " + part);
            }
            if (made == 0) {
                // A power cut must not take the folder back with what is written into it.
                syncDirectory(parentPath(part));
            }
        }
        if (at == std::string::npos) {
            break;
        }
        at = path.find('/', at + 1);
    }
    // Applies to the last folder even if it existed before; existing parents keep their mode.
    if (int changed = fileSystem_->chmod(path, 0700); changed < 0) {
        fail(changed, "chmod " + path);
    }
}

std::optional<std::string> DurableFiles::moveAside(const std::string& path, double now) {
    const std::string base = path + ".corrupt-" + std::to_string(wholeSeconds(now));
    std::string candidate = base;
    // Tries the plain name first, then "-1", "-2" and so on, so an earlier file set aside is not
    // overwritten. Errors other than a taken name end the search at once.
    for (int counter = 1; counter <= 10000; ++counter) {
        int moved = fileSystem_->renameNoReplace(path, candidate);
        if (moved == 0) {
            return candidate;
        }
        if (moved != -EEXIST) {
            return std::nullopt;
        }
        candidate = base + "-" + std::to_string(counter);
    }
    return std::nullopt;
}

void DurableFiles::syncDirectory(const std::string& path) {
    if (int synced = fileSystem_->syncDirectory(path); synced < 0) {
        fail(synced, "fsync " + path);
    }
}

} // namespace vantorel
