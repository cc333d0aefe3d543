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
// focus change, so an answer is reused for a moment.
// The server does not say who holds a grab. `ownWindowGrabs` tells when a window of this app
// grabs the keyboard (its open menu or panel); while it does and the server reports a grab, the
// grab is taken for this app's, whose keys reach this app and no secret. Taken so wrongly, a
// stranger's grab still holds the keys; only the holder named differs.
// Callable from any thread, and so must the two functions be.
class SecureInputProbe {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds cacheDuration{100};

    // Who has the keyboard to itself: no one (the keys go to the focus), this app, or another
    // client or a password field.
    enum class Holder { none, thisApp, another };

    explicit SecureInputProbe(const std::string& displayName = {},
                              std::function<bool()> passwordFieldFocused = {},
                              std::function<bool()> ownWindowGrabs = {});

    Holder holder();
    bool isSecureInputActive() { return holder() == Holder::another; }
    // The password-field half alone, without the grab.
    bool passwordFieldFocused() const { return passwordFieldFocused_ && passwordFieldFocused_(); }

  private:
    bool keyboardGrabbed();
    bool probe();

    X11Connection connection_;
    std::function<bool()> passwordFieldFocused_;
    std::function<bool()> ownWindowGrabs_;
    std::mutex mutex_;
    std::optional<Clock::time_point> probedAt_;
    bool grabbed_ = false;
};

} // namespace vantorel::x11
