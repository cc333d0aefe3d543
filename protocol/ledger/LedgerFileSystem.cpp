/*
 * Hands each call to the system with its result and errno untouched. Nothing is retried, so short
 * reads and writes and interrupted calls are the caller's to handle. The leading :: is essential:
 * without it the name would find the member itself, and the call would recurse.
 */
#include "protocol/ledger/LedgerFileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace vantorel {

int LedgerFileSystem::mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

int LedgerFileSystem::openat(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

int LedgerFileSystem::fstat(int fd, struct stat* status) {
    return ::fstat(fd, status);
}

int LedgerFileSystem::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

ssize_t LedgerFileSystem::read(int fd, void* buffer, std::size_t count) {
    return ::read(fd, buffer, count);
}

ssize_t LedgerFileSystem::write(int fd, const void* buffer, std::size_t count) {
    return ::write(fd, buffer, count);
}

off_t LedgerFileSystem::lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}

int LedgerFileSystem::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

int LedgerFileSystem::fsync(int fd) {
    return ::fsync(fd);
}

int LedgerFileSystem::close(int fd) {
    return ::close(fd);
}

int LedgerFileSystem::renameat(int folder, const char* from, const char* to) {
    // One descriptor serves both names, so relative names stay within the same folder.
    return ::renameat(folder, from, folder, to);
}

} // namespace vantorel
