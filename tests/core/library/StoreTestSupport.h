#pragma once

#include "core/library/LibraryStore.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vantorel::testing {

// A private folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  private:
    std::string path_;
};

// The live file system, with one chosen operation failing. Operations that change the disk
// are counted from 1; `failAt` names the one that fails, with `error`, or as a short write
// that moves half the bytes and then stops with ENOSPC.
class FaultyFileSystem final : public StoreFileSystem {
  public:
    int failAt = 0;
    int error = EIO;
    bool shortWrite = false;
    int counted = 0;
    // Reads failing with this errno for paths that end with `readFailureSuffix`.
    int readError = 0;
    std::string readFailureSuffix;
    // "rename <name>", "sync <folder name>", "unlink <name>" and "append <name>", in order.
    std::vector<std::string> journal;

    int open(const std::string& path, int flags, mode_t mode) override;
    ssize_t write(int fd, const char* data, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path, mode_t mode) override;
    int chmod(const std::string& path, mode_t mode) override;
    int read(const std::string& path, std::string& bytes) override;
    int list(const std::string& path, std::vector<std::string>& names) override;
    bool exists(const std::string& path) override;
    int syncDirectory(const std::string& path) override;

  private:
    bool fails();
    StoreFileSystem& live = *StoreFileSystem::posix();
};

} // namespace vantorel::testing
