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

bool isDirectory(const fs::path& path, FileSystem& fileSystem) {
    struct stat info {};
    return fileSystem.stat(path, info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with 0700 for every folder it creates; a folder already there is left alone.
void makeDirectories(const fs::path& folder, FileSystem& fileSystem) {
    const int made = fileSystem.mkdir(folder, folderMode);
    if (made == 0) {
        return;
    }
    if (made == -EEXIST) {
        if (isDirectory(folder, fileSystem)) {
            return;
        }
        throw PosixError(ENOTDIR, "mkdir");
    }
    fs::path parent = folder.parent_path();
    if (made != -ENOENT || parent.empty() || parent == folder) {
        throw PosixError(-made, "mkdir");
    }
    makeDirectories(parent, fileSystem);
    const int again = fileSystem.mkdir(folder, folderMode);
    if (again != 0 && !(again == -EEXIST && isDirectory(folder, fileSystem))) {
        throw PosixError(-again, "mkdir");
    }
}

void syncFolder(const fs::path& folder, FileSystem& fileSystem) {
    // Makes the rename durable; a file system that cannot sync folders still has the file.
    fileSystem.syncDirectory(folder);
}

fs::path folderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Refuses what must not be written into; what was opened is authoritative, the path may have
// changed since any lstat. Returns the file's length.
off_t checkOpened(const Descriptor& file) {
    FileSystem& fileSystem = file.fileSystem();
    struct stat opened {};
    if (int failed = fileSystem.fstat(file.get(), opened); failed != 0) {
        throw PosixError(-failed, "fstat");
    }
    if (!S_ISREG(opened.st_mode)) {
        throw UnsafeFileError(UnsafeFileError::Kind::notRegularFile);
    }
    // Checked by owner, not by fchmod's EPERM alone: on vfat, exFAT and some FUSE mounts the
    // owner gets EPERM too, and a privileged process would chmod another user's file.
    if (opened.st_uid != fileSystem.userId()) {
        throw UnsafeFileError(UnsafeFileError::Kind::notOwned);
    }
    // Only when it differs: a change of mode is a metadata write the next sync must carry.
    if ((opened.st_mode & 07777) != fileMode) {
        const int changed = fileSystem.fchmod(file.get(), fileMode);
        if (changed != 0 && changed != -ENOTSUP && changed != -EINVAL && changed != -EPERM) {
            throw PosixError(-changed, "fchmod");
        }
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

void createPrivateDirectory(const fs::path& folder, FileSystem& fileSystem) {
    fs::path path = standardised(folder);
    makeDirectories(path, fileSystem);
    struct stat info {};
    if (fileSystem.stat(path, info) != 0 || (info.st_mode & 07777) != folderMode) {
        if (int changed = fileSystem.chmod(path, folderMode); changed != 0) {
            throw PosixError(-changed, "chmod");
        }
    }
}

void ensureDirectory(const fs::path& folder, FileSystem& fileSystem) {
    fs::path path = standardised(folder);
    const int made = fileSystem.mkdir(path, folderMode);
    if (made == 0 || made == -EEXIST) {
        return; // whatever stands there stays as it is
    }
    if (made == -ENOENT) {
        makeDirectories(path, fileSystem);
        return;
    }
    throw PosixError(-made, "mkdir");
}

void ensureSubfolder(const fs::path& folder, FileSystem& fileSystem) {
    if (standardised(folder) == standardised(defaultCSVDirectory())) {
        createPrivateDirectory(folder, fileSystem);
    } else {
        ensureDirectory(folder, fileSystem);
    }
}

void writeAll(std::string_view bytes, int fd, FileSystem& fileSystem) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = fileSystem.write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written > 0) {
            offset += static_cast<std::size_t>(written);
        } else if (written == 0) {
            throw PosixError(EIO, "write"); // no progress: never spin
        } else if (written != -EINTR) {
            throw PosixError(static_cast<int>(-written), "write");
        }
    }
}

AppendTarget openForAppending(const fs::path& file, FileSystem& fileSystem) {
    // Readable too, where it may be: a writer may look at how the file ends.
    constexpr int common = O_RDWR | O_NONBLOCK | O_APPEND | O_CLOEXEC | O_NOCTTY;
    // O_EXCL never follows a link: a link at the path fails with EEXIST and is caught below.
    Descriptor opened(fileSystem, fileSystem.open(file, common | O_CREAT | O_EXCL, fileMode));
    const bool created = bool(opened);
    if (!created) {
        if (opened.get() != -EEXIST) {
            throw PosixError(-opened.get(), "open");
        }
        // Refuse links and special files before opening: opening a device may act on it.
        struct stat info {};
        if (fileSystem.lstat(file, info) == 0) {
            if (S_ISLNK(info.st_mode)) {
                throw UnsafeFileError(UnsafeFileError::Kind::symbolicLink);
            }
            if (!S_ISREG(info.st_mode)) {
                throw UnsafeFileError(UnsafeFileError::Kind::notRegularFile);
            }
        }
        opened = Descriptor(fileSystem, fileSystem.open(file, common | O_NOFOLLOW));
        if (opened.get() == -EACCES) {
            opened =
                Descriptor(fileSystem, fileSystem.open(file, (common & ~O_RDWR) | O_WRONLY | O_NOFOLLOW));
        }
        if (!opened) {
            if (opened.get() == -ELOOP) {
                throw UnsafeFileError(UnsafeFileError::Kind::symbolicLink);
            }
            throw PosixError(-opened.get(), "open");
        }
    }
    AppendTarget target{std::move(opened), created, 0};
    try {
        target.size = checkOpened(target.descriptor);
    } catch (...) {
        if (created) {
            fileSystem.unlink(file);
        }
        throw;
    }
    return target;
}

void appendTo(const AppendTarget& target, std::string_view bytes, bool sync) {
    FileSystem& fileSystem = target.descriptor.fileSystem();
    const int fd = target.descriptor.get();
    // The next record must not be glued onto a partial one.
    const auto cutBack = [&] {
        while (fileSystem.ftruncate(fd, target.size) == -EINTR) {
        }
    };
    try {
        writeAll(bytes, fd, fileSystem);
    } catch (const PosixError&) {
        cutBack();
        throw;
    }
    if (sync) {
        if (int synced = fileSystem.fsync(fd); synced != 0) {
            cutBack();
            throw PosixError(-synced, "fsync");
        }
    }
}

bool appendPrivately(std::string_view bytes, const fs::path& file, std::optional<std::string_view> header,
                     FileSystem& fileSystem) {
    AppendTarget target = openForAppending(file, fileSystem);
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
            fileSystem.unlink(file);
        }
        throw;
    }
    target.descriptor.close();
    return target.created;
}

void replaceAtomically(std::string_view bytes, const fs::path& file, FileSystem& fileSystem) {
    const fs::path folder = folderOf(file);
    const std::string uuid = Uuid::random().description();
    const fs::path temporary = folder / ("." + file.filename().string() + "." + uuid + ".tmp");

    Descriptor descriptor(fileSystem,
                          fileSystem.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode));
    if (!descriptor) {
        throw PosixError(-descriptor.get(), "open");
    }
    auto fail = [&](int error, const char* call) {
        descriptor.close();
        fileSystem.unlink(temporary);
        throw PosixError(error, call);
    };

    try {
        writeAll(bytes, descriptor.get(), fileSystem);
    } catch (const PosixError& error) {
        fail(error.number(), "write");
    }
    if (int synced = fileSystem.fsync(descriptor.get()); synced != 0) {
        fail(-synced, "fsync");
    }
    if (int closed = descriptor.close(); closed != 0) {
        fail(-closed, "close");
    }
    if (int renamed = fileSystem.rename(temporary, file); renamed != 0) {
        fail(-renamed, "rename");
    }
    syncFolder(folder, fileSystem);
}

std::size_t removeLeftoverTemporaries(const fs::path& file, FileSystem& fileSystem) {
    const std::string prefix = "." + file.filename().string() + ".";
    const fs::path folder = folderOf(file);
    std::size_t removed = 0;
    std::vector<std::string> names;
    if (fileSystem.list(folder, names) != 0) {
        return 0;
    }
    for (const std::string& name : names) {
        // ".<name>.<36-character id>.tmp", a regular file: nothing of the user's looks like it.
        struct stat info {};
        if (name.size() == prefix.size() + 36 + 4 && name.starts_with(prefix) && name.ends_with(".tmp") &&
            fileSystem.lstat(folder / name, info) == 0 && S_ISREG(info.st_mode) &&
            fileSystem.unlink(folder / name) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::optional<fs::path> moveCorruptFileAside(const fs::path& file, std::chrono::system_clock::time_point now,
                                             std::string_view why, FileSystem& fileSystem) {
    // duration_cast truncates toward zero, as the name wants.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base =
        file.filename().string() + "." + std::string(why) + "-" + std::to_string(seconds);
    const fs::path folder = folderOf(file);

    for (int attempt = 0; attempt < corruptNameAttempts; ++attempt) {
        fs::path target = folder / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        const int moved = fileSystem.renameNoReplace(file, target);
        if (moved == 0) {
            return target;
        }
        if (moved == -EEXIST) {
            continue;
        }
        if (moved != -EINVAL && moved != -ENOSYS) {
            errno = -moved; // callers report why
            return std::nullopt;
        }
        // The file system cannot rename without replacing: look first, then rename.
        if (fileSystem.exists(target)) {
            continue;
        }
        const int renamed = fileSystem.rename(file, target);
        if (renamed != 0) {
            errno = -renamed;
            return std::nullopt;
        }
        return target;
    }
    return std::nullopt;
}

} // namespace vantorel::SecureFile
