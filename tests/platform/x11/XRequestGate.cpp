/*
 * A forwarder sits in the middle of one X connection: xcb talks to one end of a socket pair, and a
 * thread copies bytes between the other end and the display's Unix socket. Both directions are
 * also cut into whole messages, the client's to find the request to hold after, the server's to
 * notice a reply during the hold. The two byte buffers and the parsing state belong to that thread
 * alone; the flags for the hold, its opening and the answer are shared with the caller under the
 * mutex. An eventfd gets the thread out of poll() when the caller changes a flag.
 */
#include "XRequestGate.h"

#include <X11/Xauth.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vantorel::x11::testing {
namespace {

// "N" of ":N" or ":N.S".
std::string displayNumber() {
    // Only a local display counts: with a host in front of the colon the result is empty, and the
    // constructor then leaves the gate unconnected.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') {
        return {};
    }
    std::string number(display + 1);
    // ":1.0" gives "1"; without a dot find() returns npos and substr() keeps the whole rest.
    return number.substr(0, number.find('.'));
}

struct AuthDeleter {
    void operator()(Xauth* auth) const { XauDisposeAuth(auth); }
};
using AuthEntry = std::unique_ptr<Xauth, AuthDeleter>;

// The display's cookie in $XAUTHORITY, if it has one.
AuthEntry cookieFor(const std::string& number) {
    const char* path = std::getenv("XAUTHORITY");
    if (path == nullptr) {
        return {};
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        return {};
    }
    while (AuthEntry entry{XauReadAuth(file.get())}) {
        // Xauth fields are counted, not null-terminated, so the strings are built from their
        // lengths.
        if (std::string(entry->number, entry->number_length) == number &&
            std::string(entry->name, entry->name_length) == "MIT-MAGIC-COOKIE-1") {
            return entry;
        }
    }
    return {};
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A stream socket may take only part of the data, so the loop goes on from where the last
        // write ended.
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A 16- or 32-bit number of the protocol at `at`, in the byte order the client chose.
std::size_t number(const std::vector<std::uint8_t>& bytes, std::size_t at, int width, bool bigEndian) {
    std::size_t value = 0;
    for (int i = 0; i < width / 8; ++i) {
        // The most significant byte goes in first. For the little-endian bytes 34 12 (hex), i = 0
        // takes the 12 and i = 1 the 34, which gives 0x1234.
        value = value << 8 | bytes[at + static_cast<std::size_t>(bigEndian ? i : width / 8 - 1 - i)];
    }
    return value;
}

std::size_t padded(std::size_t size) {
    // Rounds up to a multiple of four: 18 becomes 20, 16 stays 16.
    return (size + 3) & ~std::size_t{3};
}

} // namespace

// Each early return leaves connection_ null, which connected() reports as false; the destructor
// closes whatever descriptors were opened by then.
XRequestGate::XRequestGate(std::uint8_t opcode) : opcode_(opcode) {
    const std::string number = displayNumber();
    if (number.empty()) {
        return;
    }
    serverFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    if (serverFd_ < 0 || ::connect(serverFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    clientFd_ = pair[1];
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread has to run before xcb_connect_to_fd(), which blocks until the server's setup
    // answer has come back through the forwarder.
    thread_ = std::thread([this] { forward(); });
    const AuthEntry cookie = cookieFor(number);
    xcb_auth_info_t auth{};
    if (cookie) {
        auth = {cookie->name_length, cookie->name, cookie->data_length, cookie->data};
    }
    // Takes the socket: closed with the connection.
    connection_ = xcb_connect_to_fd(pair[0], cookie ? &auth : nullptr);
}

XRequestGate::~XRequestGate() {
    // Disconnecting closes xcb's end of the pair, and the end of stream on clientFd_ is what ends
    // forward(). The thread polls the descriptors until then, so they are closed only after the
    // join.
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (int fd : {serverFd_, clientFd_, wakeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool XRequestGate::connected() const {
    return connection_ != nullptr && xcb_connection_has_error(connection_) == 0;
}

xcb_window_t XRequestGate::root() const {
    // Needs a working connection, so check connected() first. Takes the root of the first screen.
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

bool XRequestGate::waitUntilAnswered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before any waiting, so an answer that is already in returns true at
    // once; a timeout returns false.
    return changed_.wait_for(lock, timeout, [this] { return answered_; });
}

void XRequestGate::open() {
    {
        std::lock_guard lock(mutex_);
        // Set before the wake-up, so that the thread finds the flag when it comes out of poll().
        opened_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void XRequestGate::forward() {
    std::uint8_t buffer[65536];
    while (true) {
        // The client's socket is read during a hold too; its bytes just pile up in fromClient_.
        pollfd fds[3] = {{clientFd_, POLLIN, 0}, {serverFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            return;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Reading resets the eventfd's counter; left unread it would make each later poll()
            // return at once.
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
            std::lock_guard lock(mutex_);
            if (opened_) {
                holding_ = false;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(clientFd_, buffer, sizeof buffer);
            if (got <= 0) {
                ::shutdown(serverFd_, SHUT_WR);
                return;
            }
            fromClient_.insert(fromClient_.end(), buffer, buffer + got);
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(serverFd_, buffer, sizeof buffer);
            // The client gets the bytes before they are parsed, so a reply is already in its
            // socket when waitUntilAnswered() returns.
            if (got <= 0 || !writeAll(clientFd_, buffer, static_cast<std::size_t>(got))) {
                ::shutdown(clientFd_, SHUT_WR);
                return;
            }
            fromServer_.insert(fromServer_.end(), buffer, buffer + got);
            watchAnswers();
        }
        if (!passRequests()) {
            return;
        }
    }
}

bool XRequestGate::passRequests() {
    {
        std::lock_guard lock(mutex_);
        if (holding_) {
            return true;
        }
    }
    const auto read16 = [this](std::size_t at) { return number(fromClient_, at, 16, bigEndian_); };
    const auto read32 = [this](std::size_t at) { return number(fromClient_, at, 32, bigEndian_); };
    std::size_t passed = 0;
    bool hold = false;
    while (!hold) {
        const std::size_t left = fromClient_.size() - passed;
        std::size_t size = 0;
        if (!setupPassed_) {
            if (left < 12) {
                break;
            }
            bigEndian_ = fromClient_[passed] == 'B';
            // The setup request has 12 fixed bytes, then the authorization name and data, each
            // padded. The 18-character cookie name and a 16-byte cookie make 12 + 20 + 16 = 48.
            size = 12 + padded(read16(passed + 6)) + padded(read16(passed + 8));
        } else {
            if (left < 4) {
                break;
            }
            // Request lengths count units of four bytes, header included.
            size = read16(passed + 2) * 4;
            if (size == 0) {
                // BIG-REQUESTS: the length follows the header.
                if (left < 8) {
                    break;
                }
                size = read32(passed + 4) * 4;
            }
        }
        if (left < size) {
            break;
        }
        // Tested before setupPassed_ is set, so the byte-order letter that opens the setup is
        // never taken for an opcode. The matching request still counts as passed; the loop ends
        // behind it.
        hold = setupPassed_ && !held_ && fromClient_[passed] == opcode_;
        setupPassed_ = true;
        passed += size;
    }
    if (!writeAll(serverFd_, fromClient_.data(), passed)) {
        return false;
    }
    fromClient_.erase(fromClient_.begin(), fromClient_.begin() + static_cast<std::ptrdiff_t>(passed));
    if (hold) {
        std::lock_guard lock(mutex_);
        held_ = true;
        // An open() that came before the request means nothing is held. Replies are looked at on
        // this same thread, so none can slip by between the write above and this flag.
        holding_ = !opened_;
    }
    return true;
}

void XRequestGate::watchAnswers() {
    std::size_t seen = 0;
    while (true) {
        const std::size_t left = fromServer_.size() - seen;
        std::size_t size = 0;
        if (!setupAnswered_) {
            if (left < 8) {
                break;
            }
            size = 8 + number(fromServer_, seen + 6, 16, bigEndian_) * 4;
        } else {
            if (left < 32) {
                break;
            }
            // Replies and generic events are longer than 32 bytes by their length field.
            const std::uint8_t type = fromServer_[seen] & 0x7f;
            // A reply whose length field says 2 takes 32 + 2 * 4 = 40 bytes. The mask above drops
            // the bit that marks events sent by another client.
            size =
                32 +
                (type == 1 || type == XCB_GE_GENERIC ? number(fromServer_, seen + 4, 32, bigEndian_) * 4 : 0);
        }
        if (left < size) {
            break;
        }
        // Only type 1, a reply, counts; errors (0) and events do not.
        if (setupAnswered_ && fromServer_[seen] == 1) {
            std::lock_guard lock(mutex_);
            if (holding_) {
                answered_ = true;
                changed_.notify_all();
            }
        }
        setupAnswered_ = true;
        seen += size;
    }
    // An incomplete message at the end stays in the buffer for the next call.
    fromServer_.erase(fromServer_.begin(), fromServer_.begin() + static_cast<std::ptrdiff_t>(seen));
}

} // namespace vantorel::x11::testing
