/*
 * Declares the session object that owns the trust monitor, the hot key and the app's keyboard
 * grab, and shares the tracker and the layout pieces with the rest of the desktop services. Start
 * and stop calls come in pairs, and a handler set here is kept by the watcher it belongs to. The
 * destructor itself removes only the application observers; the owned watchers end with their
 * members.
 */
#pragma once

#include "app/controller/SessionServices.h"
#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "platform/x11/AccessibilityMonitor.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/HotKey.h"
#include "platform/x11/KeyLayout.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <vector>

namespace vantorel {

// Only a shared pointer to it is held here, so the declaration is enough and includers don't pull
// in its header.
class X11KeyboardLayouts;

// The desktop watchers over the X server and Qt's application state.
class X11Session final : public SessionServices {
  public:
    // `setActivationPolicy` takes the app in and out of the taskbar; `ownGrab` is followed for
    // as long as the session lives.
    X11Session(std::shared_ptr<x11::FrontmostTracker> frontmost, std::shared_ptr<x11::KeyLayout> layout,
               std::shared_ptr<X11KeyboardLayouts> layouts, std::function<void(bool)> setActivationPolicy,
               std::unique_ptr<OwnKeyboardGrab> ownGrab = nullptr);
    ~X11Session() override;

    void startFrontmostTracker() override;
    void stopFrontmostTracker() override;
    void startKeyLayoutObserving(std::function<void()> onChange) override;
    void stopKeyLayoutObserving() override;
    x11::InputSourceInfo currentInputSource() const override;
    void setTrustChangeHandler(std::function<void(bool)> onChange) override;
    // Takes a fresh reading and stores it in the monitor, whereas recheckTrust() has the monitor
    // poll for itself.
    bool readTrust() override;
    void recheckTrust() override;
    void startTrustPolling() override;
    void stopTrustPolling() override;
    bool registerHotKey(std::function<void()> action) override;
    void setHotKeyAvailabilityHandler(std::function<void(bool)> onChange) override;
    void unregisterHotKey() override;
    void setActivationPolicy(bool regular) override;
    bool isAppActive() const override;
    // Handlers add up: each call connects one more, and removeAppObservers() drops them all
    // together.
    void observeAppBecameActive(std::function<void()> handler) override;
    void removeAppObservers() override;

    // Runs `task` on the GUI thread.
    static void onGuiThread(std::function<void()> task);

  private:
    std::shared_ptr<x11::FrontmostTracker> frontmost_;
    std::shared_ptr<x11::KeyLayout> layout_;
    std::shared_ptr<X11KeyboardLayouts> layouts_;
    std::function<void(bool)> setActivationPolicy_;
    x11::AccessibilityMonitor accessibility_;
    x11::HotKey hotKey_;
    std::vector<QMetaObject::Connection> observers_;
    // Declared last and so destroyed first, while the hot key and the monitor still exist. Null
    // unless the creator passes one.
    std::unique_ptr<OwnKeyboardGrab> ownGrab_;
};

} // namespace vantorel
