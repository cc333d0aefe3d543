/*
 * Test wrappers that sit between the code under test and a file system and can tell which file a
 * bare descriptor belongs to. Opening a file records its path under the descriptor, closing
 * forgets it, and a subclass looks it up to decide whether to step in. CSVSyncs does so for the
 * two sync calls, choosing by the file name's ending and giving the rest to the inner file system.
 * The mutex guards just the path map and is not held during inner calls or callbacks, so a
 * callback may itself open, write or close files through the wrapper.
 */
#pragma once

#include "core/base/FileSystem.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::testing {

// Passes every call on to another file system; a test overrides the calls it watches or fails.
class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(std::shared_ptr<FileSystem> inner = FileSystem::live())
        : inner_(std::move(inner)) {}

    int openat(int folder, const std::string& path, int flags, mode_t mode) override {
        const int fd = inner_->openat(folder, path, flags, mode);
        // A failed open has no descriptor to remember. The path is kept as the caller gave it, not
        // joined to `folder`, and a later rename does not change it.
        if (fd >= 0) {
            std::lock_guard guard(lock_);
            paths_[fd] = path;
        }
        return fd;
    }
    int close(int fd) override {
        {
            // Forget the path before the inner close: once that frees the number, another thread's
            // open may get it, and erasing afterwards would drop the new file's path.
            std::lock_guard guard(lock_);
            paths_.erase(fd);
        }
        return inner_->close(fd);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override { return inner_->read(fd, buffer, count); }
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
        return inner_->pread(fd, buffer, count, offset);
    }
    ssize_t write(int fd, const void* data, std::size_t count) override {
        return inner_->write(fd, data, count);
    }
    off_t lseek(int fd, off_t offset, int whence) override { return inner_->lseek(fd, offset, whence); }
    int ftruncate(int fd, off_t length) override { return inner_->ftruncate(fd, length); }
    int fsync(int fd) override { return inner_->fsync(fd); }
    int fdatasync(int fd) override { return inner_->fdatasync(fd); }
    int fstat(int fd, struct stat& status) override { return inner_->fstat(fd, status); }
    int fchmod(int fd, mode_t mode) override { return inner_->fchmod(fd, mode); }
    int stat(const std::string& path, struct stat& status) override { return inner_->stat(path, status); }
    int lstat(const std::string& path, struct stat& status) override { return inner_->lstat(path, status); }
    int chmod(const std::string& path, mode_t mode) override { return inner_->chmod(path, mode); }
    int mkdir(const std::string& path, mode_t mode) override { return inner_->mkdir(path, mode); }
    int unlink(const std::string& path) override { return inner_->unlink(path); }
    int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                 unsigned flags) override {
        return inner_->renameat(fromFolder, from, toFolder, to, flags);
    }
    int list(const std::string& path, std::vector<std::string>& names) override {
        return inner_->list(path, names);
    }
    uid_t userId() override { return inner_->userId(); }

  protected:
    FileSystem& inner() { return *inner_; }
    // The path an open descriptor was opened with.
    std::string pathOf(int fd) {
        // Returns a copy, since the map may change once the lock is released. An unknown
        // descriptor gives an empty string, which matches no file ending.
        std::lock_guard guard(lock_);
        const auto found = paths_.find(fd);
        return found == paths_.end() ? std::string() : found->second;
    }

  private:
    std::shared_ptr<FileSystem> inner_;
    std::mutex lock_;
    std::map<int, std::string> paths_;
};

// Hands each data sync of a CSV file to `sync`, and each full sync of one to `fullSync` when
// given, which may fail it (minus errno) or do more.
class CSVSyncs final : public ForwardingFileSystem {
  public:
    using Sync = std::function<int(int fd, FileSystem& inner)>;

    explicit CSVSyncs(Sync sync, std::shared_ptr<FileSystem> inner = FileSystem::live(),
                      Sync fullSync = nullptr)
        : ForwardingFileSystem(std::move(inner)), sync_(std::move(sync)), fullSync_(std::move(fullSync)) {}

    int fdatasync(int fd) override {
        // The callback gets the inner file system, so a sync it makes there does not come back
        // into this override.
        return pathOf(fd).ends_with(".csv") ? sync_(fd, inner()) : inner().fdatasync(fd);
    }
    int fsync(int fd) override {
        // `fullSync_` is tested first because it may be null; full syncs of CSV files then go
        // straight to the inner file system.
        return fullSync_ && pathOf(fd).ends_with(".csv") ? fullSync_(fd, inner()) : inner().fsync(fd);
    }

  private:
    Sync sync_;
    Sync fullSync_;
};

} // namespace vantorel::testing
