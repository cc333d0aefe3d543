#pragma once

#include "core/base/Log.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

// Follows the keyboard focus on the desktop's accessibility bus (AT-SPI) and tells whether it
// rests in a password field: the browser and application login forms that take no keyboard grab
// and so stay invisible to the grab probe. Focus changes arrive as events, so the answer is a
// load, never a bus call. Without an accessibility bus it says so once in the log and answers
// false, and connects when the bus appears later.
//
// start() and stop() belong to a thread with a running Qt event loop (the GUI thread);
// passwordFieldFocused() may be called from any thread.
class AccessibleFocusTracker {
  public:
    // AT-SPI's role of a text field whose content is hidden.
    static constexpr std::uint32_t passwordTextRole = 40;

    // An empty `sessionBusAddress` is this process's session bus.
    explicit AccessibleFocusTracker(std::string sessionBusAddress = {},
                                    Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"));
    // Stops.
    ~AccessibleFocusTracker();
    AccessibleFocusTracker(const AccessibleFocusTracker&) = delete;
    AccessibleFocusTracker& operator=(const AccessibleFocusTracker&) = delete;

    void start();
    // Leaves the bus; the answer goes back to false.
    void stop();

    // True while an application's focused object is a password field. A moved focus is known
    // once its role has been read, a bus round trip after the toolkit's event.
    bool passwordFieldFocused() const { return passwordFocused_.load(std::memory_order_acquire); }
    // Whether the registry has taken our wish for focus events. The thread of start() only.
    bool listening() const;

  private:
    class Listener;

    std::atomic<bool> passwordFocused_{false}; // before the listener, which writes it until it goes
    std::unique_ptr<Listener> listener_;
};

} // namespace vantorel
