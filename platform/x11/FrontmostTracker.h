#pragma once

#include "platform/x11/AppIdentity.h"
#include "platform/x11/DesktopEntries.h"
#include "platform/x11/WindowInspector.h"
#include "platform/x11/X11Connection.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::x11 {

// Keeps the frontmost application at hand: the window manager's _NET_ACTIVE_WINDOW, followed
// through property changes, or the input focus's client when no EWMH window manager runs.
// start() and stop() belong to the GUI thread; the queries may come from any thread.
class FrontmostTracker {
  public:
    explicit FrontmostTracker(const std::string& displayName = {},
                              std::shared_ptr<DesktopEntries> entries = std::make_shared<DesktopEntries>());
    // Stops.
    ~FrontmostTracker();
    FrontmostTracker(const FrontmostTracker&) = delete;
    FrontmostTracker& operator=(const FrontmostTracker&) = delete;

    void start();
    // Ends the observation; the last value stays.
    void stop();

    // A copy of the last known frontmost application.
    std::optional<AppIdentity> frontmost() const;
    // When that answer last changed; the clock's epoch before any change.
    std::chrono::steady_clock::time_point lastChange() const;
    // The process of the client window that holds the keyboard focus.
    std::optional<std::int32_t> focusedApplicationPID();
    // The application of a client window of that process.
    std::optional<AppIdentity> application(std::int32_t pid);

  private:
    class Watcher;

    void setFrontmost(std::optional<AppIdentity> identity);

    std::string displayName_;
    std::shared_ptr<DesktopEntries> entries_;
    X11Connection queries_;
    std::mutex queryMutex_;
    WindowInspector queryInspector_; // under queryMutex_
    mutable std::mutex lock_;
    std::optional<AppIdentity> frontmost_;              // under lock_
    std::chrono::steady_clock::time_point changedAt_{}; // under lock_
    std::unique_ptr<Watcher> watcher_;
};

} // namespace vantorel::x11
