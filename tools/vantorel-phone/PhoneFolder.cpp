#include "PhoneFolder.h"

#include "protocol/ByteEncoding.h"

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

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error = errno) {
    throw PhoneError(what + " " + path.string() + ": " + std::strerror(error));
}

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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

// Through a synced temporary file and a rename, then a sync of the folder.
void replacePrivate(const std::filesystem::path& path, const std::string& content) {
    const std::filesystem::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    {
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            fail("cannot write", temporary);
        }
        std::size_t written = 0;
        while (written < content.size()) {
            const ssize_t count = ::write(fd.get(), content.data() + written, content.size() - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                fail("cannot write", temporary);
            }
            written += static_cast<std::size_t>(count);
        }
        if (::fsync(fd.get()) != 0) {
            fail("cannot write", temporary);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail("cannot replace", path);
    }
    Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

} // namespace

PhoneFolder::PhoneFolder(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("cannot create", path_);
    }
    Descriptor fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("cannot open", path_);
    }
    checkOwned(fd.get(), path_, S_IFDIR);
    if (::fchmod(fd.get(), 0700) != 0) {
        fail("cannot protect", path_);
    }
}

Curve25519PrivateKey PhoneFolder::identity() {
    const auto path = file("identity");
    if (const auto text = readPrivate(path)) {
        const std::string hex = text->substr(0, text->find('\n'));
        std::array<std::uint8_t, 32> raw{};
        std::size_t length = 0;
        if (sodium_hex2bin(raw.data(), raw.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
            length != raw.size() || hex.size() != 2 * raw.size()) {
            throw PhoneError(path.string() + " does not hold a key");
        }
        return Curve25519PrivateKey(raw);
    }
    Curve25519PrivateKey key = Curve25519PrivateKey::generate();
    replacePrivate(path, hexString(key.rawRepresentation()) + "\n");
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
    std::erase_if(all, [&](const PairedComputer& kept) { return kept.id() == computer.id(); });
    all.push_back(computer);
    nlohmann::ordered_json json = all;
    replacePrivate(file("computers.json"), json.dump(2) + "\n");
}

} // namespace vantorel
