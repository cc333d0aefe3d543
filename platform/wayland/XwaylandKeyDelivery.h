#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantorel::wayland {

// Tells when the keys sent through the compositor have reached the windows of Xwayland: a key
// that no layout level names (a press no app acts on) is sent after them, and the compositor
// passes keys on in order, so its press seen on the X server means all before it arrived. The
// X server shows every key press to a client that asks for raw events, grabs or not. Used from
// one thread at a time; it owns its own connection to the X server.
class XwaylandKeyDelivery {
  public:
    // Sends one key press or release by evdev code; false when it did not go out.
    using SendKey = std::function<bool(std::uint32_t evdevCode, bool pressed)>;

    // An empty `display` is DISPLAY.
    explicit XwaylandKeyDelivery(const std::string& display = {});
    ~XwaylandKeyDelivery();
    XwaylandKeyDelivery(const XwaylandKeyDelivery&) = delete;
    XwaylandKeyDelivery& operator=(const XwaylandKeyDelivery&) = delete;

    // False without the X server, its input extension, or a key free of symbols.
    bool usable() const;
    // The evdev code of the key that marks the end; 0 when not usable.
    std::uint32_t markerCode() const;
    // Sends the marker through `send` and waits until its press reached the X server; false
    // when it did not go out or was not seen by `deadline`.
    bool await(const SendKey& send, std::chrono::steady_clock::time_point deadline);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace vantorel::wayland
