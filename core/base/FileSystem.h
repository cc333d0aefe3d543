#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

// The file operations of the durable stores, in one seam, so that a test can run a store on a
// simulated disk, cut its power after any step and make any single call fail.
//
// Each call does what the system call of the same name does, with the kernel's kind of result:
// non-negative on success, minus errno on failure (errno itself is left alone). `folder` is an
// open folder's descriptor or AT_FDCWD. Safe to call from several threads at once.
class FileSystem {
  public:
    class Descriptor;

    virtual ~FileSystem() = default;

    // The descriptor, or minus errno.
    virtual int openat(int folder, const std::string& path, int flags, mode_t mode = 0) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t count) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    // On a folder's descriptor, makes its entries durable: what was created, renamed or removed.
    virtual int fsync(int fd) = 0;
    virtual int fdatasync(int fd) = 0;
    virtual int fstat(int fd, struct stat& status) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;

    virtual int stat(const std::string& path, struct stat& status) = 0;
    virtual int lstat(const std::string& path, struct stat& status) = 0;
    virtual int chmod(const std::string& path, mode_t mode) = 0;
    virtual int mkdir(const std::string& path, mode_t mode) = 0;
    virtual int unlink(const std::string& path) = 0;
    // renameat2: `flags` 0 replaces what stands at `to`, RENAME_NOREPLACE fails with EEXIST.
    virtual int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                         unsigned flags = 0) = 0;
    // The names in a folder, without "." and "..".
    virtual int list(const std::string& path, std::vector<std::string>& names) = 0;
    // geteuid(): the owner of the files this process makes.
    virtual uid_t userId() = 0;

    // Built on the calls above, so a simulated disk sees each step.
    int open(const std::string& path, int flags, mode_t mode = 0);
    int rename(const std::string& from, const std::string& to);
    int renameNoReplace(const std::string& from, const std::string& to);
    bool exists(const std::string& path);
    // Opens the folder and fsyncs it.
    int syncDirectory(const std::string& path);
    // Every byte from the descriptor's offset on, retrying EINTR. 0 or minus errno.
    int readAll(int fd, std::string& bytes);
    // The whole file, opened with O_RDONLY | O_CLOEXEC | `flags`. 0 or minus errno.
    int readFile(const std::string& path, std::string& bytes, int flags = 0);

    // The real one, shared.
    static const std::shared_ptr<FileSystem>& live();
};

// An open descriptor, closed through its file system when it goes.
class FileSystem::Descriptor {
  public:
    Descriptor() = default;
    // A descriptor of the live file system.
    explicit Descriptor(int fd) : Descriptor(*live(), fd) {}
    // `fd` may be a failed open's result: the descriptor then holds nothing.
    Descriptor(FileSystem& fileSystem, int fd) : fileSystem_(&fileSystem), fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    // The descriptor, or the negative result it was made from.
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    FileSystem& fileSystem() const { return *fileSystem_; }
    // 0 or minus errno; the descriptor is gone either way.
    int close();

  private:
    FileSystem* fileSystem_ = nullptr;
    int fd_ = -1;
};

// A path that names nothing: ENOENT, or ENOTDIR for a path through a file.
inline bool isMissing(int result) {
    return result == -ENOENT || result == -ENOTDIR;
}

} // namespace vantorel
