/*
 * Carries file operations to the Linux kernel and builds compound ones, such as reading a whole
 * file, on top of them. PosixFileSystem turns a failed call into a negative errno value at once,
 * and that value then travels up as an ordinary result through open, Descriptor and readFile. The
 * compound operations go only through the virtual calls and hold what they open in a Descriptor,
 * which closes it on every return path.
 */
#include "core/base/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace vantorel {
namespace {

// errno is read straight after the call, before another call can overwrite it. A missing file
// makes ::openat return -1 with ENOENT, which is 2, so the caller gets -2.
template <typename Result> Result kernel(Result value) {
    return value < 0 ? static_cast<Result>(-errno) : value;
}

class PosixFileSystem final : public FileSystem {
  public:
    int openat(int folder, const std::string& path, int flags, mode_t mode) override {
        return kernel(::openat(folder, path.c_str(), flags, mode));
    }
    int close(int fd) override { return kernel(::close(fd)); }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        return kernel(::read(fd, buffer, count));
    }
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
        return kernel(::pread(fd, buffer, count, offset));
    }
    ssize_t write(int fd, const void* data, std::size_t count) override {
        return kernel(::write(fd, data, count));
    }
    off_t lseek(int fd, off_t offset, int whence) override { return kernel(::lseek(fd, offset, whence)); }
    int ftruncate(int fd, off_t length) override { return kernel(::ftruncate(fd, length)); }
    int fsync(int fd) override { return kernel(::fsync(fd)); }
    int fdatasync(int fd) override { return kernel(::fdatasync(fd)); }
    int fstat(int fd, struct stat& status) override { return kernel(::fstat(fd, &status)); }
    int fchmod(int fd, mode_t mode) override { return kernel(::fchmod(fd, mode)); }

    int stat(const std::string& path, struct stat& status) override {
        return kernel(::stat(path.c_str(), &status));
    }
    int lstat(const std::string& path, struct stat& status) override {
        return kernel(::lstat(path.c_str(), &status));
    }
    int chmod(const std::string& path, mode_t mode) override { return kernel(::chmod(path.c_str(), mode)); }
    int mkdir(const std::string& path, mode_t mode) override { return kernel(::mkdir(path.c_str(), mode)); }
    int unlink(const std::string& path) override { return kernel(::unlink(path.c_str())); }
    int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                 unsigned flags) override {
        return kernel(::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), flags));
    }
    // Names come in readdir's order, unsorted. The list is cleared first, so a folder that cannot
    // be opened leaves it empty rather than holding old names.
    int list(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        DIR* folder = ::opendir(path.c_str());
        if (!folder) {
            return -errno;
        }
        while (const dirent* item = ::readdir(folder)) {
            std::string name = item->d_name;
            if (name != "." && name != "..") {
                names.push_back(std::move(name));
            }
        }
        ::closedir(folder);
        return 0;
    }
    uid_t userId() override { return ::geteuid(); }
};

} // namespace

int FileSystem::open(const std::string& path, int flags, mode_t mode) {
    return openat(AT_FDCWD, path, flags, mode);
}

int FileSystem::rename(const std::string& from, const std::string& to) {
    return renameat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int FileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks and renames in one step, so no other process can create `to` in between.
    return renameat(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

bool FileSystem::exists(const std::string& path) {
    struct stat status {};
    // lstat does not follow a final symbolic link, so a dangling link counts as existing.
    return lstat(path, status) == 0;
}

int FileSystem::syncDirectory(const std::string& path) {
    // O_DIRECTORY makes the open fail with ENOTDIR when the path names a file.
    Descriptor folder(*this, open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return folder.get();
    }
    return fsync(folder.get());
}

// Appends to what `bytes` already holds. A short read is no end: only a count of 0 finishes, and
// after an error the bytes read so far stay.
int FileSystem::readAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == -EINTR) {
            continue;
        }
        if (count < 0) {
            return static_cast<int>(count);
        }
        if (count == 0) {
            return 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

int FileSystem::readFile(const std::string& path, std::string& bytes, int flags) {
    bytes.clear();
    Descriptor file(*this, open(path, O_RDONLY | O_CLOEXEC | flags));
    if (!file) {
        return file.get();
    }
    struct stat status {};
    // The size only saves reallocations. Files under /proc report 0, and a file may grow
    // meanwhile, so readAll still reads to the end.
    if (fstat(file.get(), status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    return readAll(file.get(), bytes);
}

const std::shared_ptr<FileSystem>& FileSystem::live() {
    // Built on the first call; the language makes this initialisation happen once even when
    // threads race.
    static const std::shared_ptr<FileSystem> posix = std::make_shared<PosixFileSystem>();
    return posix;
}

// The source is left at -1, so its destructor closes nothing.
FileSystem::Descriptor::Descriptor(Descriptor&& other) noexcept
    : fileSystem_(other.fileSystem_), fd_(std::exchange(other.fd_, -1)) {}

FileSystem::Descriptor& FileSystem::Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this check a self-move would close the descriptor and lose it.
    if (this != &other) {
        close();
        fileSystem_ = other.fileSystem_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileSystem::Descriptor::close() {
    // This also covers a default-made Descriptor, whose fileSystem_ is null and must not be used.
    if (fd_ < 0) {
        return 0;
    }
    // fd_ is cleared before the call, so a failed close is not repeated on a number the kernel may
    // have handed out again.
    return fileSystem_->close(std::exchange(fd_, -1));
}

} // namespace vantorel
