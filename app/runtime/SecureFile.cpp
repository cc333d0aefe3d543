#include "app/runtime/SecureFile.h"

#include "app/runtime/Descriptor.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/XdgPaths.h"
#include "core/base/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vantorel::SecureFile {
namespace fs = std::filesystem;

namespace {

constexpr int corruptNameAttempts = 1000;

// Lexically normal, without a trailing separator, so "Logs/" and "./Logs" compare equal.
fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with 0700 for every folder it creates; a folder already there is left alone.
void makeDirectories(const fs::path& folder) {
    if (::mkdir(folder.c_str(), folderMode) == 0) {
        return;
    }
    int error = errno;
    if (error == EEXIST) {
        if (isDirectory(folder)) {
            return;
        }
        throw PosixError(ENOTDIR, "mkdir");
    }
    fs::path parent = folder.parent_path();
    if (error != ENOENT || parent.empty() || parent == folder) {
        throw PosixError(error, "mkdir");
    }
    makeDirectories(parent);
    if (::mkdir(folder.c_str(), folderMode) != 0 && !(errno == EEXIST && isDirectory(folder))) {
        throw PosixError::fromErrno("mkdir");
    }
}

void syncFolder(const fs::path& folder) {
    // Makes the rename durable; a file system that cannot sync folders still has the file.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

fs::path folderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Refuses what must not be written into; what was opened is authoritative, the path may have
// changed since any lstat. Returns the file's length.
off_t checkOpened(int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        throw PosixError::fromErrno("fstat");
    }
    if (!S_ISREG(opened.st_mode)) {
        throw UnsafeFileError(UnsafeFileError::Kind::notRegularFile);
    }
    // Checked by owner, not by fchmod's EPERM alone: on vfat, exFAT and some FUSE mounts the
    // owner gets EPERM too, and a privileged process would chmod another user's file.
    if (opened.st_uid != ::geteuid()) {
        throw UnsafeFileError(UnsafeFileError::Kind::notOwned);
    }
    // Only when it differs: a change of mode is a metadata write the next sync must carry.
    if ((opened.st_mode & 07777) != fileMode && ::fchmod(fd, fileMode) != 0 && errno != ENOTSUP &&
        errno != EINVAL && errno != EPERM) {
        throw PosixError::fromErrno("fchmod");
    }
    return opened.st_size;
}

} // namespace

const char* UnsafeFileError::what() const noexcept {
    switch (kind_) {
    case Kind::symbolicLink:
        return "unsafe file: symbolic link";
    case Kind::notOwned:
        return "unsafe file: owned by another user";
    case Kind::notRegularFile:
        return "unsafe file: not a regular file";
    }
    return "unsafe file";
}

fs::path appSupportDirectory() {
    return xdgDataHome() / appIdentifier;
}

fs::path defaultCSVDirectory() {
    return appSupportDirectory() / "Logs";
}

void createPrivateDirectory(const fs::path& folder) {
    fs::path path = standardised(folder);
    makeDirectories(path);
    struct stat info {};
    if ((::stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) != folderMode) &&
        ::chmod(path.c_str(), folderMode) != 0) {
        throw PosixError::fromErrno("chmod");
    }
}

void ensureDirectory(const fs::path& folder) {
    fs::path path = standardised(folder);
    if (::mkdir(path.c_str(), folderMode) == 0) {
        return;
    }
    int error = errno;
    if (error == EEXIST) {
        return; // whatever stands there stays as it is
    }
    if (error == ENOENT) {
        makeDirectories(path);
        return;
    }
    throw PosixError(error, "mkdir");
}

void ensureSubfolder(const fs::path& folder) {
    if (standardised(folder) == standardised(defaultCSVDirectory())) {
        createPrivateDirectory(folder);
    } else {
        ensureDirectory(folder);
    }
}

void writeAll(std::string_view bytes, int fd) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written > 0) {
            offset += static_cast<std::size_t>(written);
        } else if (written == 0) {
            throw PosixError(EIO, "write"); // no progress: never spin
        } else if (errno != EINTR) {
            throw PosixError::fromErrno("write");
        }
    }
}

AppendTarget openForAppending(const fs::path& file) {
    // Readable too, where it may be: a writer may look at how the file ends.
    constexpr int common = O_RDWR | O_NONBLOCK | O_APPEND | O_CLOEXEC | O_NOCTTY;
    // O_EXCL never follows a link: a link at the path fails with EEXIST and is caught below.
    int fd = ::open(file.c_str(), common | O_CREAT | O_EXCL, fileMode);
    const bool created = fd >= 0;
    if (!created) {
        if (errno != EEXIST) {
            throw PosixError::fromErrno("open");
        }
        // Refuse links and special files before opening: opening a device may act on it.
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) {
                throw UnsafeFileError(UnsafeFileError::Kind::symbolicLink);
            }
            if (!S_ISREG(info.st_mode)) {
                throw UnsafeFileError(UnsafeFileError::Kind::notRegularFile);
            }
        }
        fd = ::open(file.c_str(), common | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(file.c_str(), (common & ~O_RDWR) | O_WRONLY | O_NOFOLLOW);
        }
        if (fd < 0) {
            if (errno == ELOOP) {
                throw UnsafeFileError(UnsafeFileError::Kind::symbolicLink);
            }
            throw PosixError::fromErrno("open");
        }
    }
    AppendTarget target{Descriptor(fd), created, 0};
    try {
        target.size = checkOpened(fd);
    } catch (...) {
        if (created) {
            ::unlink(file.c_str());
        }
        throw;
    }
    return target;
}

void appendTo(const AppendTarget& target, std::string_view bytes, bool sync) {
    // The next record must not be glued onto a partial one.
    const auto cutBack = [&] {
        while (::ftruncate(target.descriptor.get(), target.size) != 0 && errno == EINTR) {
        }
    };
    try {
        writeAll(bytes, target.descriptor.get());
    } catch (const PosixError&) {
        cutBack();
        throw;
    }
    if (sync && ::fsync(target.descriptor.get()) != 0) {
        const int error = errno;
        cutBack();
        throw PosixError(error, "fsync");
    }
}

bool appendPrivately(std::string_view bytes, const fs::path& file, std::optional<std::string_view> header) {
    AppendTarget target = openForAppending(file);
    try {
        if (target.created && header && !header->empty()) {
            std::string buffer;
            buffer.reserve(header->size() + bytes.size());
            buffer.append(*header).append(bytes);
            appendTo(target, buffer, true);
        } else {
            appendTo(target, bytes, true);
        }
    } catch (...) {
        // A file this call created goes again, so the next append writes the header.
        if (target.created) {
            ::unlink(file.c_str());
        }
        throw;
    }
    target.descriptor.close();
    return target.created;
}

void replaceAtomically(std::string_view bytes, const fs::path& file) {
    const fs::path folder = folderOf(file);
    const std::string uuid = Uuid::random().description();
    const fs::path temporary = folder / ("." + file.filename().string() + "." + uuid + ".tmp");

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (fd < 0) {
        throw PosixError::fromErrno("open");
    }
    Descriptor descriptor(fd);
    auto fail = [&](int error, const char* call) {
        if (descriptor.get() >= 0) {
            descriptor.close();
        }
        ::unlink(temporary.c_str());
        throw PosixError(error, call);
    };

    try {
        writeAll(bytes, fd);
    } catch (const PosixError& error) {
        fail(error.number(), "write");
    }
    if (::fsync(fd) != 0) {
        fail(errno, "fsync");
    }
    if (int error = descriptor.close(); error != 0) {
        fail(error, "close");
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        fail(errno, "rename");
    }
    syncFolder(folder);
}

std::size_t removeLeftoverTemporaries(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // ".<name>.<36-character id>.tmp", a regular file: nothing of the user's looks like it.
        if (name.size() == prefix.size() + 36 + 4 && name.starts_with(prefix) && name.ends_with(".tmp") &&
            it->is_symlink(error) == false && it->is_regular_file(error) &&
            ::unlink(it->path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::optional<fs::path> moveCorruptFileAside(const fs::path& file, std::chrono::system_clock::time_point now,
                                             std::string_view why) {
    // duration_cast truncates toward zero, as the name wants.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base = file.filename().string() + "." + std::string(why) + "-" + std::to_string(seconds);
    const fs::path folder = folderOf(file);

    for (int attempt = 0; attempt < corruptNameAttempts; ++attempt) {
        fs::path target = folder / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return std::nullopt;
        }
        // The file system cannot rename without replacing: look first, then rename.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) {
            continue;
        }
        return ::rename(file.c_str(), target.c_str()) == 0 ? std::optional(target) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace vantorel::SecureFile
