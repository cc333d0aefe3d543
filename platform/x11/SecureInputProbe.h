#pragma once

#include "platform/x11/X11Connection.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::x11 {

// Whether keys typed now could land in a secret: another client holds the keyboard grabbed (a
// password prompt, a lock screen, an open menu), or, when `passwordFieldFocused` is given, the
// focus rests in a password field (a browser's or an app's login form, which grabs nothing).
// The grab is tested afresh at every call (see KeyboardGrabCheck), except while a run types
// through `typingTest`: its poster tests the grab right before and with every key, and refuses a
// key under a grab, so the answer of its last test is the newest there is and costs the key no
// round trip of its own.
// The server does not say who holds a grab. `ownWindowGrabs` tells when a window of this app
// grabs the keyboard (its open menu or panel); while it does and the server reports a grab, the
// grab is taken for this app's, whose keys reach this app and no secret. Taken so wrongly, a
// stranger's grab still holds the keys; only the holder named differs.
// Callable from any thread, and so must the two functions be.
class SecureInputProbe {
  public:
    // Who has the keyboard to itself: no one (the keys go to the focus), this app, or another
    // client or a password field.
    enum class Holder { none, thisApp, another };

    // `typingTest`: the grab as the typing's last key found it, none when no run types.
    explicit SecureInputProbe(const std::string& displayName = {},
                              std::function<bool()> passwordFieldFocused = {},
                              std::function<bool()> ownWindowGrabs = {},
                              std::function<std::optional<bool>()> typingTest = {});

    Holder holder();
    bool isSecureInputActive() { return holder() == Holder::another; }
    // The password-field half alone, without the grab.
    bool passwordFieldFocused() const { return passwordFieldFocused_ && passwordFieldFocused_(); }
    // Whether a window of this app grabs the keyboard, by its own word: without it, the holder
    // is never this app.
    bool ownWindowGrabs() const { return ownWindowGrabs_ && ownWindowGrabs_(); }

  private:
    bool keyboardGrabbed();

    X11Connection connection_;
    std::function<bool()> passwordFieldFocused_;
    std::function<bool()> ownWindowGrabs_;
    std::function<std::optional<bool>()> typingTest_;
    // Nothing else goes out on the connection while a check's two requests do.
    std::mutex mutex_;
};

} // namespace vantorel::x11
