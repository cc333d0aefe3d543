#pragma once

#include "platform/x11/X11Connection.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::x11 {

// Whether another client holds the keyboard grabbed (a password prompt, a lock screen, an open
// menu): keys typed now would reach it, not the target. Probed by trying to grab the keyboard,
// which the focused window sees as a brief focus change, so an answer is reused for a moment.
// Callable from any thread.
class SecureInputProbe {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds cacheDuration{100};

    explicit SecureInputProbe(const std::string& displayName = {});

    bool isSecureInputActive();

  private:
    bool probe();

    X11Connection connection_;
    std::mutex mutex_;
    std::optional<Clock::time_point> probedAt_;
    bool active_ = false;
};

} // namespace vantorel::x11
