/*
 * Polls whether this process may type into other X11 windows and reports when the answer changes.
 * The constructor takes the first answer but arms no timer, so ticks begin with scheduleTimer().
 * Each tick runs poll(), which re-arms only when the answer flips, because the interval depends on
 * it.
 */
#include "platform/x11/AccessibilityMonitor.h"

#include "platform/x11/X11Connection.h"

#include <cstdlib>

namespace vantorel::x11 {

AccessibilityMonitor::AccessibilityMonitor(RepeatingTimerFactory timers, std::function<bool()> trustCheck)
    : timers_(std::move(timers)),
      trustCheck_(trustCheck ? std::move(trustCheck)
                             : std::function<bool()>([] { return isProcessTrusted(); })),
      isTrusted_(trustCheck_()) {}

AccessibilityMonitor::~AccessibilityMonitor() = default;

bool AccessibilityMonitor::isProcessTrusted() {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    return isProcessTrusted(sessionType ? sessionType : "", waylandDisplay ? waylandDisplay : "", {});
}

bool AccessibilityMonitor::isProcessTrusted(std::string_view sessionType, std::string_view waylandDisplay,
                                            const std::string& displayName) {
    // Either sign is enough: with an empty session type and WAYLAND_DISPLAY "wayland-0" the answer
    // is no, before an X connection is opened.
    if (sessionType == "wayland" || !waylandDisplay.empty()) {
        return false;
    }
    X11Connection connection(displayName);
    return connection.hasExtension("XTEST");
}

void AccessibilityMonitor::scheduleTimer() {
    if (timer_) {
        timer_->invalidate();
    }
    const std::chrono::milliseconds interval = isTrusted_ ? trustedInterval : untrustedInterval;
    // A tick that fires after the monitor is gone finds lifetime_ expired and never touches
    // `this`. The tolerance is a quarter of the interval: 750 ms for 3000.
    timer_ = timers_(interval, interval / 4, [weak = std::weak_ptr<int>(lifetime_), this] {
        if (weak.lock()) {
            poll();
        }
    });
}

void AccessibilityMonitor::poll() {
    const bool trusted = trustCheck_();
    if (trusted == isTrusted_) {
        return;
    }
    // Stored before the handler runs, so isTrusted() already gives the new answer inside it.
    isTrusted_ = trusted;
    if (onChange_) {
        onChange_(trusted);
    }
    scheduleTimer();
}

void AccessibilityMonitor::stop() {
    if (timer_) {
        timer_->invalidate();
    }
    timer_.reset();
}

} // namespace vantorel::x11
