#pragma once

#include "platform/x11/AppIdentity.h"
#include "platform/x11/DesktopEntries.h"

#include "core/base/Log.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::wayland {

// The application in front on a Wayland desktop, where the compositor tells no other client
// which window has the keyboard: of the applications that claimed the front on the
// accessibility bus (AT-SPI: a focus or a window activated) and showed an active window of their
// own when asked, the one whose claim came last, until it shows none or quits; known by its
// process (the bus tells it) and then its desktop-file id. An application that
// shows nothing on the accessibility bus cannot be seen coming to the front: when it takes the
// keyboard from a known one, the known one's deactivation leaves the answer empty, not wrong.
//
// start() and stop() belong to a thread with a running Qt event loop (the GUI thread); the
// queries may come from any thread.
class AccessibleFrontmostTracker {
  public:
    // An empty `sessionBusAddress` is this process's session bus. The windows of `xProcess`
    // (this app's, on Xwayland) are the X server's to name: its claims are never taken, so a
    // window of its own that comes and goes, or closes without a word, never hides the app
    // that has the front.
    explicit AccessibleFrontmostTracker(
        std::string sessionBusAddress = {},
        std::shared_ptr<x11::DesktopEntries> entries = std::make_shared<x11::DesktopEntries>(),
        Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"),
        std::optional<std::int32_t> xProcess = std::nullopt);
    // Stops.
    ~AccessibleFrontmostTracker();
    AccessibleFrontmostTracker(const AccessibleFrontmostTracker&) = delete;
    AccessibleFrontmostTracker& operator=(const AccessibleFrontmostTracker&) = delete;

    void start();
    // Leaves the bus; the answer becomes unknown.
    void stop();

    // A copy of the application in front; none while it cannot be known.
    std::optional<x11::AppIdentity> frontmost() const;
    // Whether a claim on the front, or the process of the app that made it, is still being
    // asked about while no app is named: an answer may come within windowTimeout + pidTimeout.
    bool deciding() const;
    // When the bus last told of a change in front, including a claim still being checked or an
    // application whose process is still asked for; the clock's epoch before any.
    std::chrono::steady_clock::time_point lastChange() const;
    // When it last came to name an app it did not name just before; the clock's epoch before.
    std::chrono::steady_clock::time_point lastNamed() const;
    // The process of the application in front.
    std::optional<std::int32_t> focusedApplicationPID() const;
    // The application of a process.
    std::optional<x11::AppIdentity> application(std::int32_t pid);
    // Whether the registry has taken our wish for focus events. The thread of start() only.
    bool listening() const;

    // The longest a claim's windows, and then its process, are waited for.
    static constexpr std::chrono::milliseconds windowTimeout{2000};
    static constexpr std::chrono::milliseconds pidTimeout{1000};

  private:
    class Listener;

    void setFrontmost(std::optional<x11::AppIdentity> identity, bool deciding);

    std::shared_ptr<x11::DesktopEntries> entries_;
    mutable std::mutex lock_;
    std::optional<x11::AppIdentity> frontmost_;         // under lock_
    bool deciding_ = false;                             // under lock_
    std::chrono::steady_clock::time_point changedAt_{}; // under lock_
    std::chrono::steady_clock::time_point namedAt_{};   // under lock_
    std::unique_ptr<Listener> listener_;
};

} // namespace vantorel::wayland
