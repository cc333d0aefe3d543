#include "app/history/LineFile.h"

#include "app/history/WholeFile.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>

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

std::string describe(int error) {
    const int known = knownErrnoOrEIO(error);
    return std::string(std::strerror(known)) + " (code " + std::to_string(known) + ")";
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

LineFile::LineFile(std::filesystem::path file, FileSystem& fileSystem)
    : file_(std::move(file)), fileSystem_(fileSystem) {}

void LineFile::syncFolder() {
    if (const int synced = SecureFile::syncFolder(file_.parent_path(), fileSystem_); synced != 0) {
        throw PosixError(-synced, "fsync");
    }
}

bool LineFile::setAside(const char* why) {
    appending_.reset();
    nameSynced_.reset();
    const std::optional<std::filesystem::path> aside =
        SecureFile::moveCorruptFileAside(file_, std::chrono::system_clock::now(), "corrupt", fileSystem_);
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

std::filesystem::path LineFile::copyPath(const std::string& mark) const {
    return file_.parent_path() / (file_.filename().string() + "." + unreadMark + "-" + mark);
}

bool LineFile::hasCopy(const std::string& mark) {
    return fileSystem_.exists(copyPath(mark));
}

bool LineFile::setAsideUnread(const std::string& mark, int error) {
    appending_.reset();
    nameSynced_.reset();
    const std::filesystem::path copy = copyPath(mark);
    int moved = fileSystem_.renameNoReplace(file_, copy);
    if (moved == -EINVAL || moved == -ENOSYS) {
        // A file system that cannot rename without replacing: the mark is free, looked at first.
        moved = fileSystem_.exists(copy) ? -EEXIST : fileSystem_.rename(file_, copy);
    }
    const std::string why = error != 0
                                ? "could not read " + file_.filename().string() + ": " + describe(error)
                                : file_.filename().string() + " goes with it";
    if (moved == 0) {
        logger().error(why + ", set it aside as " + copy.filename().string() +
                       " to read again at the next start");
        lineEndOwed_ = false;
        return true;
    }
    if (isMissing(moved)) {
        return true;
    }
    logger().error(why + ", could not set it aside: " + describe(-moved));
    return false;
}

bool LineFile::addToCopy(const std::string& mark, std::string_view lines) {
    if (lines.empty()) {
        return true;
    }
    const std::filesystem::path copy = copyPath(mark);
    // The other file of the pair may have been set aside alone: this one's copy is made then.
    const bool made = !fileSystem_.exists(copy);
    const FileSystem::Descriptor opened(
        fileSystem_, fileSystem_.open(copy, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                      SecureFile::fileMode));
    struct stat info {};
    int error = opened ? fileSystem_.fstat(opened.get(), info) : opened.get();
    if (error == 0 && !S_ISREG(info.st_mode)) {
        error = -EINVAL;
    }
    if (error == 0) {
        try {
            // The copy may end inside a line: an empty line is left out when read.
            SecureFile::writeAll("\n", opened.get(), fileSystem_);
            SecureFile::writeAll(lines, opened.get(), fileSystem_);
            error = fileSystem_.fdatasync(opened.get());
            if (error == 0 && made) {
                error = SecureFile::syncFolder(file_.parent_path(), fileSystem_);
            }
        } catch (const PosixError& failed) {
            error = -failed.number();
        }
        if (error != 0) {
            fileSystem_.ftruncate(opened.get(), info.st_size);
        }
    }
    if (error != 0) {
        logger().error("could not add to " + copy.filename().string() + ": " + describe(-error));
        return false;
    }
    return true;
}

void LineFile::keepAsItIs(int error) {
    if (unread_ != 0) {
        return;
    }
    appending_.reset();
    // What it holds may not be known: it is only added to, on lines of their own.
    unread_ = knownErrnoOrEIO(error);
    lineEndOwed_ = true;
    logger().error("keeping " + file_.filename().string() + " as it is until the next start");
}

std::vector<std::string> LineFile::copies() {
    const std::string prefix = file_.filename().string() + "." + unreadMark + "-";
    std::vector<std::string> names;
    if (const int listed = fileSystem_.list(file_.parent_path(), names); listed != 0 && !isMissing(listed)) {
        logger().error("could not look for copies of " + file_.filename().string() +
                       " set aside at earlier starts: " + describe(-listed) +
                       ", trying again at the next start");
    }
    std::vector<std::string> marks;
    for (const std::string& name : names) {
        struct stat info {};
        if (name.starts_with(prefix) && fileSystem_.lstat(file_.parent_path() / name, info) == 0 &&
            S_ISREG(info.st_mode)) {
            marks.push_back(name.substr(prefix.size()));
        }
    }
    return marks;
}

std::optional<std::vector<std::string>> LineFile::readCopy(const std::string& mark) {
    const std::filesystem::path copy = copyPath(mark);
    int error = 0;
    const std::optional<std::string> bytes = readWholeFile(fileSystem_, copy, error);
    if (!bytes && isMissing(-error)) {
        return std::vector<std::string>();
    }
    if (!bytes) {
        logger().error("could not read " + copy.filename().string() + ", set aside at an earlier start: " +
                       describe(error) + ", trying again at the next start");
        return std::nullopt;
    }
    std::vector<std::string> lines;
    appendLines(*bytes, lines);
    return lines;
}

void LineFile::fold(const std::string& mark) {
    const std::filesystem::path copy = copyPath(mark);
    if (fileSystem_.exists(copy)) {
        folded_.push_back(copy);
    }
}

std::optional<std::vector<std::string>> LineFile::read(int& error) {
    appending_.reset();
    folded_.clear();
    unread_ = 0;
    lineEndOwed_ = false;
    std::vector<std::string> lines;
    error = 0;
    const std::optional<std::string> bytes = readWholeFile(fileSystem_, file_, error);
    if (!bytes) {
        if (isNotAFile(error)) {
            setAside("not a regular file");
        } else if (!isMissing(-error)) {
            return std::nullopt;
        }
        error = 0;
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
        SecureFile::createPrivateDirectory(file_.parent_path(), fileSystem_, SecureFile::Durability::durable);
    }
    // Non-blocking: a FIFO put in the file's place must not hold up a scan's answer.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    for (bool retried = false;; retried = true) {
        FileSystem::Descriptor opened(fileSystem_, fileSystem_.open(file_, flags, SecureFile::fileMode));
        int error = opened ? 0 : -opened.get();
        struct stat info {};
        if (error == 0) {
            if (const int failed = fileSystem_.fstat(opened.get(), info); failed != 0) {
                error = -failed;
            } else if (!S_ISREG(info.st_mode)) {
                error = EINVAL;
            }
        }
        if (error == 0) {
            appending_.emplace(std::move(opened));
            // Made now, or another file than the one whose name was synced: its name is not.
            create = create && nameSynced_ != std::pair(info.st_dev, info.st_ino);
            if (create) {
                nameSynced_.reset();
            }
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
        try {
            syncFolder();
        } catch (...) {
            appending_.reset(); // synced again by the next append's open
            throw;
        }
        noteNameSynced();
    }
}

void LineFile::noteNameSynced() {
    struct stat info {};
    if (appending_ && fileSystem_.fstat(appending_->get(), info) == 0) {
        nameSynced_ = std::pair(info.st_dev, info.st_ino);
    } else if (!appending_ && fileSystem_.lstat(file_, info) == 0) {
        nameSynced_ = std::pair(info.st_dev, info.st_ino);
    } else {
        nameSynced_.reset();
    }
}

void LineFile::append(std::string_view lines) {
    openForAppending(true);
    const int fd = appending_->get();
    struct stat info {};
    if (const int failed = fileSystem_.fstat(fd, info); failed != 0) {
        throw PosixError(-failed, "fstat");
    }
    try {
        // After a line cut short, a line end first: the short line is then dropped on its own.
        if (lineEndOwed_) {
            SecureFile::writeAll("\n", fd, fileSystem_);
        }
        SecureFile::writeAll(lines, fd, fileSystem_);
        // Lines answer scans: on disk before anyone hears of them.
        if (const int synced = fileSystem_.fdatasync(fd); synced != 0) {
            throw PosixError(-synced, "fdatasync");
        }
    } catch (...) {
        // A half line would swallow the next one.
        if (fileSystem_.ftruncate(fd, info.st_size) != 0) {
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
        appending_.reset(); // it would name the file replaced
        nameSynced_.reset();
        // Durable: lines that left must not come back after a power cut, nor those kept go.
        SecureFile::replaceAtomically(lines, file_, fileSystem_, SecureFile::Durability::durable);
        // The rename was synced into the folder: the next append's open needs no folder sync.
        noteNameSynced();
    } else {
        empty();
    }
    lineEndOwed_ = false;
}

void LineFile::empty() {
    // Kept, emptied: a file made afresh would need its folder synced again. Synced: lines that
    // come back after a power cut would be taken for lines still to handle.
    if (!appending_) {
        struct stat info {};
        if (const int failed = fileSystem_.lstat(file_, info); failed != 0) {
            if (isMissing(failed)) {
                return;
            }
            throw PosixError(-failed, "lstat");
        }
        if (!S_ISREG(info.st_mode)) {
            setAside("not a regular file");
            return;
        }
        openForAppending(false);
    }
    if (const int failed = fileSystem_.ftruncate(appending_->get(), 0); failed != 0) {
        throw PosixError(-failed, "ftruncate");
    }
    if (const int failed = fileSystem_.fdatasync(appending_->get()); failed != 0) {
        throw PosixError(-failed, "fdatasync");
    }
}

bool LineFile::letCopiesGo() {
    if (folded_.empty()) {
        return true;
    }
    bool gone = true;
    for (const std::filesystem::path& copy : folded_) {
        if (const int removed = fileSystem_.unlink(copy); removed != 0 && !isMissing(removed)) {
            logger().error("could not remove " + copy.filename().string() + ", whose lines are back in " +
                           file_.filename().string() + ": " + describe(-removed));
            gone = false;
        }
    }
    folded_.clear();
    // Gone for good: a copy back after a power cut would be read again, and lines that left
    // since taken for lines still to handle.
    if (const int synced = SecureFile::syncFolder(file_.parent_path(), fileSystem_); synced != 0) {
        logger().error("could not sync the removal of copies of " + file_.filename().string() + ": " +
                       describe(-synced));
        gone = false;
    }
    return gone;
}

} // namespace vantorel
