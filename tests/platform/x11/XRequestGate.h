#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::x11::testing {

// An xcb connection to the test display ($DISPLAY, $XAUTHORITY's cookie) through a forwarder
// that lets the first request with `opcode` through and holds back whatever the client writes
// after it until open(): the server handles requests that left in one write apart, as it would
// when another client's turn or a slow machine came in between. The server's answers flow freely.
class XRequestGate {
  public:
    explicit XRequestGate(std::uint8_t opcode);
    ~XRequestGate();
    XRequestGate(const XRequestGate&) = delete;
    XRequestGate& operator=(const XRequestGate&) = delete;

    bool connected() const;
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const;

    // Waits until the request went to the server and a reply came back since (the first one, as
    // long as the client asks nothing else meanwhile).
    bool waitUntilAnswered(std::chrono::milliseconds timeout);
    // Lets the held bytes and all that follows go.
    void open();

  private:
    void forward();
    // Moves the complete requests at the start of the client's bytes to the server until one
    // with the opcode went; false when a side closed.
    bool passRequests();
    // Follows the server's messages, to see a reply come while the client's are held back.
    void watchAnswers();

    int serverFd_ = -1;
    int clientFd_ = -1;
    int wakeFd_ = -1;
    std::uint8_t opcode_;
    std::vector<std::uint8_t> fromClient_;
    bool setupPassed_ = false;
    bool bigEndian_ = false;
    std::vector<std::uint8_t> fromServer_;
    bool setupAnswered_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool held_ = false; // the hold happened (once only)
    bool opened_ = false;
    bool answered_ = false;
    std::thread thread_;
    xcb_connection_t* connection_ = nullptr;
};

} // namespace vantorel::x11::testing
