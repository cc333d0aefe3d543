#include "app/history/LineFile.h"

#include "app/history/WholeFile.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger persistence("dev.uzuvazi.vidurido.mac", "persistence");
    return persistence;
}

// Set aside because it could not be read: read again at each start until it can be.
constexpr const char* unreadMark = "unread";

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

bool isNotAFile(int error) {
    return error == EINVAL || error == EISDIR || error == ELOOP;
}

// The whole lines of `bytes`, empty ones left out.
void appendLines(std::string_view bytes, std::vector<std::string>& lines) {
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', start)) {
        if (end > start) {
            lines.emplace_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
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
    lineEndOwed_ = false;
    return true;
}

void LineFile::setAsideUnread(int error) {
    const std::optional<std::filesystem::path> aside =
        SecureFile::moveCorruptFileAside(file_, std::chrono::system_clock::now(), unreadMark);
    if (aside) {
        logger().error("could not read " + file_.filename().string() + ": " + describe(error) +
                       ", set it aside as " + aside->filename().string() +
                       " to read again at the next start");
        return;
    }
    const int moveError = errno;
    // What it holds is not known: it is only added to, on lines of their own.
    unread_ = knownErrnoOrEIO(error);
    lineEndOwed_ = true;
    logger().error("could not read " + file_.filename().string() + ": " + describe(error) +
                   ", nor set it aside: " + describe(moveError) + ", keeping it as it is");
}

std::vector<std::string> LineFile::read() {
    appending_.reset();
    folded_.clear();
    unread_ = 0;
    lineEndOwed_ = false;
    std::vector<std::string> lines;
    // Copies set aside before hold what the file held then: their lines come first.
    std::vector<std::filesystem::path> copies;
    const std::string prefix = file_.filename().string() + "." + unreadMark + "-";
    std::error_code listing;
    for (std::filesystem::directory_iterator item(file_.parent_path(), listing), end; !listing && item != end;
         item.increment(listing)) {
        std::error_code kind;
        if (item->path().filename().string().starts_with(prefix) && item->is_regular_file(kind) &&
            !item->is_symlink(kind)) {
            copies.push_back(item->path());
        }
    }
    std::sort(copies.begin(), copies.end());
    for (const std::filesystem::path& copy : copies) {
        int error = 0;
        if (const std::optional<std::string> bytes = readWholeFile(copy, error)) {
            const std::size_t before = lines.size();
            appendLines(*bytes, lines);
            folded_.push_back(copy);
            logger().notice("read " + copy.filename().string() +
                            " again, set aside at an earlier start because it could not be read: " +
                            std::to_string(lines.size() - before) + " lines are back in " +
                            file_.filename().string());
        } else {
            logger().error("could not read " + copy.filename().string() +
                           ", set aside at an earlier start: " + describe(error) +
                           ", trying again at the next start");
        }
    }
    int error = 0;
    const std::optional<std::string> bytes = readWholeFile(file_, error);
    if (!bytes) {
        if (isNotAFile(error)) {
            setAside("not a regular file");
        } else if (error != ENOENT && error != ENOTDIR) {
            setAsideUnread(error);
        }
        return lines;
    }
    lineEndOwed_ = !bytes->empty() && bytes->back() != '\n';
    appendLines(*bytes, lines);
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
        // After a line cut short, a line end first: the short line is then dropped on its own.
        if (lineEndOwed_) {
            SecureFile::writeAll("\n", fd);
        }
        SecureFile::writeAll(lines, fd);
        if (::fdatasync(fd) != 0) {
            throw PosixError::fromErrno("fdatasync");
        }
    } catch (...) {
        // A half line would swallow the next one.
        if (::ftruncate(fd, info.st_size) != 0) {
            appending_.reset();
            lineEndOwed_ = true;
        }
        throw;
    }
    lineEndOwed_ = false;
}

void LineFile::rewrite(std::string_view lines) {
    if (unread_ != 0) {
        // What it holds was not read: rewriting it would lose that.
        throw PosixError(unread_, "read");
    }
    if (!lines.empty()) {
        SecureFile::replaceAtomically(lines, file_);
        appending_.reset(); // it names the file that was replaced
    } else {
        empty();
    }
    lineEndOwed_ = false;
    letCopiesGo();
}

void LineFile::empty() {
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

void LineFile::letCopiesGo() {
    if (folded_.empty()) {
        return;
    }
    for (const std::filesystem::path& copy : folded_) {
        if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            logger().error("could not remove " + copy.filename().string() + ", whose lines are back in " +
                           file_.filename().string() + ": " + describe(error));
        }
    }
    folded_.clear();
    // Gone for good: a copy back after a power cut would be read again, and lines that left
    // since taken for lines still to handle.
    syncFolder(file_.parent_path());
}

} // namespace vantorel
