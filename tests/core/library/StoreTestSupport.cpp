#include "StoreTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorel::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
}

bool FaultyFileSystem::fails() {
    return ++counted == failAt;
}

int FaultyFileSystem::open(const std::string& path, int flags, mode_t mode) {
    if (flags & O_APPEND) {
        journal.push_back("append " + std::filesystem::path(path).filename().string());
    }
    if ((flags & (O_WRONLY | O_RDWR)) && fails()) {
        return -error;
    }
    return live.open(path, flags, mode);
}

ssize_t FaultyFileSystem::write(int fd, const char* data, std::size_t size) {
    if (fails()) {
        if (shortWrite && size > 1) {
            live.write(fd, data, size / 2);
            failAt = counted + 1; // the write of the rest fails
            return static_cast<ssize_t>(size / 2);
        }
        return -error;
    }
    return live.write(fd, data, size);
}

int FaultyFileSystem::fsync(int fd) {
    return fails() ? -error : live.fsync(fd);
}
int FaultyFileSystem::close(int fd) {
    if (fails()) {
        live.close(fd);
        return -error;
    }
    return live.close(fd);
}
int FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    journal.push_back("rename " + std::filesystem::path(to).filename().string());
    return fails() ? -error : live.rename(from, to);
}
int FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    return fails() ? -error : live.renameNoReplace(from, to);
}
int FaultyFileSystem::unlink(const std::string& path) {
    journal.push_back("unlink " + std::filesystem::path(path).filename().string());
    return fails() ? -error : live.unlink(path);
}
int FaultyFileSystem::mkdir(const std::string& path, mode_t mode) {
    return fails() ? -error : live.mkdir(path, mode);
}
int FaultyFileSystem::chmod(const std::string& path, mode_t mode) {
    return fails() ? -error : live.chmod(path, mode);
}
int FaultyFileSystem::read(const std::string& path, std::string& bytes) {
    if (readError != 0 && path.ends_with(readFailureSuffix)) {
        return -readError;
    }
    return live.read(path, bytes);
}
int FaultyFileSystem::list(const std::string& path, std::vector<std::string>& names) {
    return live.list(path, names);
}
bool FaultyFileSystem::exists(const std::string& path) {
    return live.exists(path);
}
int FaultyFileSystem::syncDirectory(const std::string& path) {
    journal.push_back("sync " + std::filesystem::path(path).filename().string());
    return fails() ? -error : live.syncDirectory(path);
}

} // namespace vantorel::testing
