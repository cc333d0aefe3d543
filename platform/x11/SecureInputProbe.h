#pragma once

#include "platform/x11/X11Connection.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::x11 {

// Whether keys typed now could land in a secret: another client holds the keyboard grabbed (a
// password prompt, a lock screen, an open menu), or, when `passwordFieldFocused` is given, the
// focus rests in a password field (a browser's or an app's login form, which grabs nothing).
// The grab is probed by trying to grab the keyboard, which the focused window sees as a brief
// focus change, so an answer is reused for a moment. Callable from any thread, and so must
// `passwordFieldFocused` be.
class SecureInputProbe {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds cacheDuration{100};

    explicit SecureInputProbe(const std::string& displayName = {},
                              std::function<bool()> passwordFieldFocused = {});

    bool isSecureInputActive();
    // The password-field half alone, without the grab.
    bool passwordFieldFocused() const { return passwordFieldFocused_ && passwordFieldFocused_(); }

  private:
    bool probe();

    X11Connection connection_;
    std::function<bool()> passwordFieldFocused_;
    std::mutex mutex_;
    std::optional<Clock::time_point> probedAt_;
    bool active_ = false;
};

} // namespace vantorel::x11
