#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel::x11 {

// A repeating timer on the GUI thread; the app's is a QTimer. Destroying it stops it.
class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
};

using RepeatingTimerFactory = std::function<std::unique_ptr<RepeatingTimer>(
    std::chrono::milliseconds interval, std::chrono::milliseconds tolerance, std::function<void()> tick)>;

// Whether this process may type into other applications: on X11 that takes an X11 session
// whose server has the XTEST extension. In a Wayland session the X server only reaches X
// clients, so the answer is no there and nothing is ever claimed typed that could not be.
// Everything but isProcessTrusted belongs to the GUI thread.
class AccessibilityMonitor {
  public:
    static constexpr std::chrono::milliseconds trustedInterval{3000};
    static constexpr std::chrono::milliseconds untrustedInterval{1000};

    // `trustCheck` answers the question each poll; the default asks isProcessTrusted().
    explicit AccessibilityMonitor(RepeatingTimerFactory timers, std::function<bool()> trustCheck = {});
    ~AccessibilityMonitor();
    AccessibilityMonitor(const AccessibilityMonitor&) = delete;
    AccessibilityMonitor& operator=(const AccessibilityMonitor&) = delete;

    // From this process's environment ($XDG_SESSION_TYPE, $WAYLAND_DISPLAY, $DISPLAY).
    static bool isProcessTrusted();
    static bool isProcessTrusted(std::string_view sessionType, std::string_view waylandDisplay,
                                 const std::string& displayName);

    bool isTrusted() const { return isTrusted_; }
    void setIsTrusted(bool trusted) { isTrusted_ = trusted; }
    void setOnChange(std::function<void(bool)> onChange) { onChange_ = std::move(onChange); }

    // Replaces the timer by one of the interval that suits the current answer.
    void scheduleTimer();
    // Asks again; on a change stores it, calls onChange and re-arms the timer.
    void poll();
    void stop();

  private:
    RepeatingTimerFactory timers_;
    std::function<bool()> trustCheck_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::function<void(bool)> onChange_;
    bool isTrusted_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace vantorel::x11
