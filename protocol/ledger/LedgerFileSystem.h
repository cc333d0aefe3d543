#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace vantorel {

// The system calls of the file scan ledger, one virtual each, so that tests can make any single
// step fail. Each does what the call of the same name does: it returns the call's result and
// leaves errno set on failure. `folder` is a descriptor of an open folder or AT_FDCWD.
class LedgerFileSystem {
  public:
    virtual ~LedgerFileSystem() = default;

    virtual int mkdir(const char* path, mode_t mode);
    virtual int openat(int folder, const char* path, int flags, mode_t mode);
    virtual int fstat(int fd, struct stat* status);
    virtual int fchmod(int fd, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    virtual off_t lseek(int fd, off_t offset, int whence);
    virtual int ftruncate(int fd, off_t length);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int renameat(int folder, const char* from, const char* to);
};

} // namespace vantorel
