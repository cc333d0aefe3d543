/*
 * Keeps the phone's key and its paired computers as two files in one folder. The constructor makes
 * the folder and checks its type and owner; after that, reads go through readPrivate and writes
 * through replace. A file that does not exist yet is a normal state: identity() then makes a key
 * and computers() returns an empty list. System, parse and ownership failures are turned into
 * PhoneError, with the path in the message.
 */
#include "PhoneFolder.h"

#include "app/runtime/Descriptor.h"
#include "app/runtime/SecureFile.h"
#include "protocol/wire/ByteEncoding.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace vantorel {
namespace {

// The default argument reads errno at each call, so a call has to follow the failed system call
// directly. Callers that caught a system_error pass its code instead.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error = errno) {
    throw PhoneError(what + " " + path.string() + ": " + std::strerror(error));
}

// Takes the open descriptor, not the path, so what is checked is the very object that is read
// afterwards, even if the path is replaced meanwhile.
void checkOwned(int fd, const std::filesystem::path& path, mode_t type) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        fail("cannot inspect", path);
    }
    if ((status.st_mode & S_IFMT) != type) {
        throw PhoneError(path.string() + " is not a " + (type == S_IFDIR ? "folder" : "regular file"));
    }
    if (status.st_uid != geteuid()) {
        throw PhoneError(path.string() + " belongs to another user");
    }
}

// The file's content, or nothing when it does not exist.
std::optional<std::string> readPrivate(const std::filesystem::path& path) {
    // With O_NOFOLLOW a symbolic link as the last path component fails with ELOOP, which ends in
    // fail() and does not count as a missing file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot read", path);
    }
    checkOwned(fd.get(), path, S_IFREG);
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("cannot read", path);
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

void replace(const std::filesystem::path& path, const std::string& content) {
    try {
        SecureFile::replaceAtomically(content, path);
    } catch (const std::system_error& error) {
        fail("cannot write", path, error.code().value());
    }
}

} // namespace

PhoneFolder::PhoneFolder(std::filesystem::path path) : path_(std::move(path)) {
    try {
        SecureFile::createPrivateDirectory(path_);
    } catch (const std::system_error& error) {
        fail("cannot create", path_, error.code().value());
    }
    Descriptor fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("cannot open", path_);
    }
    checkOwned(fd.get(), path_, S_IFDIR);
}

Curve25519PrivateKey PhoneFolder::identity() {
    const auto path = file("identity");
    if (const auto text = readPrivate(path)) {
        // Cuts the newline that identity() writes after the key. Without one, find() gives npos
        // and the whole text is taken.
        const std::string hex = text->substr(0, text->find('\n'));
        std::array<std::uint8_t, 32> raw{};
        std::size_t length = 0;
        // 32 bytes need exactly 64 hex digits; 62 valid digits decode without error but give 31
        // bytes, so the lengths are checked too.
        if (sodium_hex2bin(raw.data(), raw.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
            length != raw.size() || hex.size() != 2 * raw.size()) {
            throw PhoneError(path.string() + " does not hold a key");
        }
        return Curve25519PrivateKey(raw);
    }
    Curve25519PrivateKey key = Curve25519PrivateKey::generate();
    // Stored before it is returned: if writing fails, the caller gets an exception and no key that
    // would be lost on the next run.
    replace(path, hexString(key.rawRepresentation()) + "\n");
    return key;
}

std::vector<PairedComputer> PhoneFolder::computers() {
    const auto path = file("computers.json");
    const auto text = readPrivate(path);
    if (!text) {
        return {};
    }
    try {
        return nlohmann::ordered_json::parse(*text).get<std::vector<PairedComputer>>();
    } catch (const std::exception& error) {
        throw PhoneError(path.string() + " cannot be read: " + error.what());
    }
}

void PhoneFolder::save(const PairedComputer& computer) {
    std::vector<PairedComputer> all = computers();
    // The saved record moves to the end: saving A into A, B, C gives B, C, A. An unreadable file
    // makes computers() throw first, so it is not overwritten.
    std::erase_if(all, [&](const PairedComputer& kept) { return kept.id() == computer.id(); });
    all.push_back(computer);
    nlohmann::ordered_json json = all;
    replace(file("computers.json"), json.dump(2) + "\n");
}

} // namespace vantorel
