#include "app/history/LineFile.h"

#include "app/history/WholeFile.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

std::string describe(int error) {
    const int known = knownErrnoOrEIO(error);
    return std::string(std::strerror(known)) + " (code " + std::to_string(known) + ")";
}

} // namespace

LineFile::LineFile(std::filesystem::path file) : file_(std::move(file)) {}

bool LineFile::setAside(const char* why) {
    appending_.reset();
    const std::optional<std::filesystem::path> aside =
        SecureFile::moveCorruptFileAside(file_, std::chrono::system_clock::now());
    if (!aside) {
        logger().error(file_.filename().string() + " is " + why +
                       " and could not be moved aside: " + describe(errno));
        return false;
    }
    logger().error(file_.filename().string() + " is " + why + ", moved it aside to " +
                   aside->filename().string());
    return true;
}

std::optional<std::vector<std::string>> LineFile::read() {
    appending_.reset();
    int error = 0;
    const std::optional<std::string> bytes = readWholeFile(file_, error);
    if (!bytes) {
        if (error == EINVAL || error == EISDIR || error == ELOOP) {
            setAside("not a regular file");
        } else if (error != ENOENT && error != ENOTDIR) {
            logger().error("could not read " + file_.filename().string() + ": " + describe(error));
        }
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = bytes->find('\n'); end != std::string::npos; end = bytes->find('\n', start)) {
        if (end > start) {
            lines.emplace_back(bytes->data() + start, end - start);
        }
        start = end + 1;
    }
    return lines;
}

void LineFile::openForAppending(bool create) {
    if (appending_) {
        return;
    }
    if (create) {
        SecureFile::createPrivateDirectory(file_.parent_path());
    }
    // Non-blocking: a FIFO put in the file's place must not hold up a scan's answer.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    for (bool retried = false;; retried = true) {
        Descriptor opened(::open(file_.c_str(), flags, SecureFile::fileMode));
        int error = opened.get() < 0 ? errno : 0;
        struct stat info {};
        if (error == 0 && ::fstat(opened.get(), &info) != 0) {
            error = errno;
        } else if (error == 0 && !S_ISREG(info.st_mode)) {
            error = EINVAL;
        }
        if (error == 0) {
            appending_.emplace(std::move(opened));
            break;
        }
        // ENXIO: a FIFO nobody reads; ELOOP: a link; EISDIR: a folder.
        const bool notAFile = error == EINVAL || error == ENXIO || error == ELOOP || error == EISDIR;
        if (!notAFile || retried || !setAside("not a regular file")) {
            throw PosixError(error, "open");
        }
    }
    if (create) {
        // The file's own name must survive a power cut too, not only its bytes.
        syncFolder(file_.parent_path());
    }
}

void LineFile::append(std::string_view lines) {
    openForAppending(true);
    const int fd = appending_->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw PosixError::fromErrno("fstat");
    }
    try {
        SecureFile::writeAll(lines, fd);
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
}

void LineFile::rewrite(std::string_view lines) {
    if (!lines.empty()) {
        SecureFile::replaceAtomically(lines, file_);
        appending_.reset(); // it names the file that was replaced
        return;
    }
    // Kept, emptied: a file made afresh would need its folder synced again. Synced: lines that
    // come back after a power cut would be taken for lines still to handle.
    if (!appending_) {
        struct stat info {};
        if (::lstat(file_.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                return;
            }
            throw PosixError::fromErrno("lstat");
        }
        if (!S_ISREG(info.st_mode)) {
            setAside("not a regular file");
            return;
        }
        openForAppending(false);
    }
    if (::ftruncate(appending_->get(), 0) != 0) {
        throw PosixError::fromErrno("ftruncate");
    }
    if (::fdatasync(appending_->get()) != 0) {
        throw PosixError::fromErrno("fdatasync");
    }
}

} // namespace vantorel
