#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::wayland {

// Tells when keys sent through the compositor have reached the windows of Xwayland. The X
// server shows every key press and release to a client that asks for raw events, grabs or not.
// Two uses: a marker key that no layout level names (a press no app acts on), sent after other
// keys, says that all before it arrived, since the compositor passes keys on in order; and a
// key call watched until the keys it brings about are seen on the X server, so that the next
// call never overtakes it. Used from one thread at a time; it owns its own connection.
class XwaylandKeyDelivery {
  public:
    // Sends one key press or release by evdev code; false when it did not go out.
    using SendKey = std::function<bool(std::uint32_t evdevCode, bool pressed)>;
    // One raw key event on the X server.
    struct RawKey {
        std::uint32_t xKeyCode = 0;
        bool pressed = false;
        bool operator==(const RawKey&) const = default;
    };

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

    // The raw events that a key press or release by keysym brings about, as the compositor
    // types it: the first key of the layout's current group that has the keysym, at the lowest
    // level, with Shift for the second level and the third-level shift for the third, pressed
    // before the key and released after it. The key alone comes last for a press and first for
    // a release. Empty when the layout lacks the keysym (the compositor drops it).
    std::vector<RawKey> keysymEvents(std::uint32_t keysym, bool pressed);
    // The same by evdev key code: that key alone.
    static std::vector<RawKey> keycodeEvents(std::uint32_t evdevCode, bool pressed);
    // Sends a key call through `send` and waits until every event of `expected` was seen, or at
    // least its key's own (the last of a press, the first of a release) when `deadline` comes
    // first. False when `send` failed or the key's own event was not seen by then. Raw events
    // stay selected until watchEnd(), so that a run's calls cost no extra round trips.
    bool deliver(const std::function<bool()>& send, const std::vector<RawKey>& expected,
                 std::chrono::steady_clock::time_point deadline);
    // Stops watching the keys of the desktop (and forgets the layout, read again next time).
    void watchEnd();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace vantorel::wayland
