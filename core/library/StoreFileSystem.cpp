/*
 * Carries out the store's file operations with POSIX calls and turns their -1 and errno convention
 * into a single negative return value. Most methods are one system call each; reading a file,
 * listing a folder and syncing a folder open a descriptor or stream and close it again before
 * returning. The class holds no state, so posix hands the same instance to every caller.
 */
#include "core/library/StoreFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vantorel {
namespace {

int result(int value) {
    // errno is only meaningful right after the failed call, so nothing may run between that call
    // and this line.
    return value < 0 ? -errno : value;
}

class PosixStoreFileSystem final : public StoreFileSystem {
  public:
    int open(const std::string& path, int flags, mode_t mode) override {
        return result(::open(path.c_str(), flags, mode));
    }
    ssize_t write(int fd, const char* data, std::size_t size) override {
        // The count can be smaller than size, and EINTR is passed on, so the caller must continue
        // a partial write.
        ssize_t written = ::write(fd, data, size);
        return written < 0 ? -errno : written;
    }
    int fsync(int fd) override { return result(::fsync(fd)); }
    int close(int fd) override { return result(::close(fd)); }
    int rename(const std::string& from, const std::string& to) override {
        return result(::rename(from.c_str(), to.c_str()));
    }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        // The kernel checks and renames in one step, so no other process can create the target in
        // between.
        return result(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    }
    int unlink(const std::string& path) override { return result(::unlink(path.c_str())); }
    int mkdir(const std::string& path, mode_t mode) override { return result(::mkdir(path.c_str(), mode)); }
    int chmod(const std::string& path, mode_t mode) override { return result(::chmod(path.c_str(), mode)); }

    int read(const std::string& path, std::string& bytes) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        bytes.clear();
        struct stat info {};
        // The size only serves to reserve memory. The loop reads until end of file, so a file that
        // grows, or reports size 0, is still read whole.
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        }
        char buffer[65536];
        while (true) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                // Saved first because close may overwrite errno.
                int error = errno;
                ::close(fd);
                return -error;
            }
            if (got == 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return 0;
    }

    int list(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        DIR* folder = ::opendir(path.c_str());
        if (!folder) {
            return -errno;
        }
        while (dirent* item = ::readdir(folder)) {
            std::string name = item->d_name;
            if (name != "." && name != "..") {
                names.push_back(std::move(name));
            }
        }
        ::closedir(folder);
        return 0;
    }

    bool exists(const std::string& path) override {
        struct stat info {};
        // lstat does not follow links, so a symbolic link counts as existing even when its target
        // is gone.
        return ::lstat(path.c_str(), &info) == 0;
    }

    int syncDirectory(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return -errno;
        }
        // The error is taken before close can change it.
        int synced = ::fsync(fd) < 0 ? -errno : 0;
        ::close(fd);
        return synced;
    }
};

} // namespace

std::shared_ptr<StoreFileSystem> StoreFileSystem::posix() {
    static const std::shared_ptr<StoreFileSystem> live = std::make_shared<PosixStoreFileSystem>();
    return live;
}

} // namespace vantorel
