#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

// The file operations the library store is built on, so that tests can make any one of them
// fail. Results follow the kernel's: a non-negative value on success, minus errno on failure.
class StoreFileSystem {
  public:
    virtual ~StoreFileSystem() = default;

    virtual int open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t write(int fd, const char* data, std::size_t size) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    // Replaces what is at `to`.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Fails with EEXIST when `to` exists.
    virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int mkdir(const std::string& path, mode_t mode) = 0;
    virtual int chmod(const std::string& path, mode_t mode) = 0;
    // The whole file.
    virtual int read(const std::string& path, std::string& bytes) = 0;
    // Names in a folder, without "." and "..".
    virtual int list(const std::string& path, std::vector<std::string>& names) = 0;
    virtual bool exists(const std::string& path) = 0;
    // Makes the folder's entries (creations, renames, deletions) durable.
    virtual int syncDirectory(const std::string& path) = 0;

    // The live file system.
    static std::shared_ptr<StoreFileSystem> posix();
};

// A path that names nothing: ENOENT, or ENOTDIR for a path through a file.
inline bool isMissing(int error) {
    return error == -ENOENT || error == -ENOTDIR;
}

} // namespace vantorel
