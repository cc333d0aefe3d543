#pragma once

#include "app/controller/TypingAccess.h"
#include "platform/x11/InputSourceInfo.h"

#include <functional>

namespace vantorel {

// The desktop watchers that launch starts and shut-down stops: the frontmost tracker, the
// keyboard layout, the trust monitor, the pause key and the app's own activation. GUI thread
// only; every callback arrives there. Stopping what never started is harmless.
class SessionServices {
  public:
    virtual ~SessionServices() = default;

    virtual void startFrontmostTracker() = 0;
    virtual void stopFrontmostTracker() = 0;

    virtual void startKeyLayoutObserving(std::function<void()> onChange) = 0;
    virtual void stopKeyLayoutObserving() = 0;
    virtual x11::InputSourceInfo currentInputSource() const = 0;

    virtual void setTrustChangeHandler(std::function<void(bool)> onChange) = 0;
    // Asks now and keeps the answer as the monitor's last one.
    virtual bool readTrust() = 0;
    // Asks now; when the answer differs from the monitor's last one, keeps it, calls the change
    // handler with it and re-arms the polling for the new answer.
    virtual void recheckTrust() = 0;
    virtual void startTrustPolling() = 0;
    virtual void stopTrustPolling() = 0;
    // Asks the desktop to let the app type (on Wayland its own dialog); the answer comes
    // through the trust change handler. Where nobody can be asked, checks again.
    virtual void requestTrust() {}
    // The detail behind the trust answer, for what the windows say about it.
    virtual TypingAccess typingAccess() const { return {}; }

    // False when the key combination could not be taken.
    virtual bool registerHotKey(std::function<void()> action) = 0;
    // Called when the key was grabbed again (after a keyboard mapping change) and that made it
    // available or unavailable.
    virtual void setHotKeyAvailabilityHandler(std::function<void(bool)> onChange) = 0;
    virtual void unregisterHotKey() = 0;

    // Regular: the app shows in the taskbar; otherwise it lives in the tray only.
    virtual void setActivationPolicy(bool regular) = 0;
    virtual bool isAppActive() const = 0;
    virtual void observeAppBecameActive(std::function<void()> handler) = 0;
    virtual void removeAppObservers() = 0;
};

} // namespace vantorel
