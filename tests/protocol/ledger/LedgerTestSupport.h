#pragma once

// Shared by the scan ledger tests: a private temporary folder, whole-file helpers and a file
// system whose single steps can be made to fail.

#include "protocol/ledger/LedgerFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::ledgertest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantorel-ledger-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline mode_t permissions(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

// The real calls, except that a step armed with fail() fails once on the named file, and
// fsync may be skipped for tests that make thousands of changes and do not test durability.
class FaultyFileSystem : public LedgerFileSystem {
  public:
    enum class Step { openat, fchmod, read, write, lseek, ftruncate, fsync, renameat };

    struct Fault {
        Step step;
        std::string file; // the name the descriptor was opened with (the folder: its path)
        int error;        // errno to leave; 0 fails without one
        // For write: bytes really written by the failing call's predecessor, so the failure
        // comes after a short write.
        std::size_t writeFirst = 0;
        int after = 0; // matching calls that go through before the failing one
    };

    explicit FaultyFileSystem(bool skipSync = false) : skipSync_(skipSync) {}

    void fail(Fault fault) {
        std::lock_guard lock(mutex_);
        faults_.push_back(std::move(fault));
    }
    // Makes the next write on the file fail once with EINTR before it goes through.
    void interruptNextWrite(const std::string& file) { fail({Step::write, file, EINTR}); }

    int calls(Step step, const std::string& file) const {
        std::lock_guard lock(mutex_);
        auto found = calls_.find({step, file});
        return found == calls_.end() ? 0 : found->second;
    }

    int openat(int folder, const char* path, int flags, mode_t mode) override {
        if (int error = take(Step::openat, path)) {
            return failWith(error);
        }
        int fd = LedgerFileSystem::openat(folder, path, flags, mode);
        if (fd >= 0) {
            std::lock_guard lock(mutex_);
            names_[fd] = path;
        }
        return fd;
    }
    int fchmod(int fd, mode_t mode) override {
        if (int error = take(Step::fchmod, name(fd))) {
            return failWith(error);
        }
        return LedgerFileSystem::fchmod(fd, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        if (int error = take(Step::read, name(fd))) {
            return failWith(error);
        }
        return LedgerFileSystem::read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        std::string file = name(fd);
        std::size_t shortBy = 0;
        if (int error = take(Step::write, file, &shortBy)) {
            if (shortBy > 0 && shortBy < count) {
                // Write a part now; the next write on this file fails.
                fail({Step::write, file, error});
                return LedgerFileSystem::write(fd, buffer, shortBy);
            }
            return failWith(error);
        }
        return LedgerFileSystem::write(fd, buffer, count);
    }
    off_t lseek(int fd, off_t offset, int whence) override {
        if (int error = take(Step::lseek, name(fd))) {
            return failWith(error);
        }
        return LedgerFileSystem::lseek(fd, offset, whence);
    }
    int ftruncate(int fd, off_t length) override {
        if (int error = take(Step::ftruncate, name(fd))) {
            return failWith(error);
        }
        return LedgerFileSystem::ftruncate(fd, length);
    }
    int fsync(int fd) override {
        if (int error = take(Step::fsync, name(fd))) {
            return failWith(error);
        }
        return skipSync_ ? 0 : LedgerFileSystem::fsync(fd);
    }
    int close(int fd) override {
        {
            std::lock_guard lock(mutex_);
            names_.erase(fd);
        }
        return LedgerFileSystem::close(fd);
    }
    int renameat(int folder, const char* from, const char* to) override {
        if (int error = take(Step::renameat, from)) {
            return failWith(error);
        }
        return LedgerFileSystem::renameat(folder, from, to);
    }

  private:
    static int failWith(int error) {
        errno = error == -1 ? 0 : error;
        return -1;
    }

    std::string name(int fd) const {
        std::lock_guard lock(mutex_);
        auto found = names_.find(fd);
        return found == names_.end() ? std::string() : found->second;
    }

    // Counts the call; returns the error to fail it with (-1 for "no errno"), or 0 to let it run.
    int take(Step step, const std::string& file, std::size_t* writeFirst = nullptr) {
        std::lock_guard lock(mutex_);
        ++calls_[{step, file}];
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->step == step && it->file == file) {
                if (it->after > 0) {
                    --it->after;
                    return 0;
                }
                int error = it->error == 0 ? -1 : it->error;
                if (writeFirst) {
                    *writeFirst = it->writeFirst;
                }
                faults_.erase(it);
                return error;
            }
        }
        return 0;
    }

    bool skipSync_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    std::map<int, std::string> names_;
    std::map<std::pair<Step, std::string>, int> calls_;
};

} // namespace vantorel::ledgertest
