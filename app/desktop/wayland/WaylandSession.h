#pragma once

#include "app/controller/SessionServices.h"
#include "app/runtime/SettingsBackingStore.h"
#include "platform/wayland/AccessibleFrontmostTracker.h"
#include "platform/wayland/PortalHotKey.h"
#include "platform/wayland/RemoteDesktopSession.h"

#include <functional>
#include <memory>

namespace vantorel {

// The desktop watchers of a Wayland session: the app's own windows, its key map and the X
// apps stay with the X server (Xwayland) as on X11; trust is the portal's remote-desktop
// keyboard. A grant is asked for when the user says so, and asked for again at the next start
// when it was given before: with the portal's restore token (kept in the settings) the
// desktop restores it without a dialog, an older portal asks once per run. A portal that is
// not on the bus yet (at login it often starts after the app) is waited for.
class WaylandSession final : public SessionServices {
  public:
    // Settings keys: the portal's latest restore token, and whether a grant was ever given.
    static constexpr const char* restoreTokenKey = "remoteDesktopRestoreToken";
    static constexpr const char* grantedKey = "remoteDesktopGranted";

    // `frontmost` follows the apps the X server does not see; `hotKey` is the desktop's global
    // shortcut.
    WaylandSession(std::shared_ptr<SessionServices> xSession,
                   std::shared_ptr<wayland::RemoteDesktopSession> portal,
                   std::shared_ptr<wayland::AccessibleFrontmostTracker> frontmost,
                   std::shared_ptr<wayland::PortalHotKey> hotKey,
                   std::shared_ptr<SettingsBackingStore> settings);
    ~WaylandSession() override;

    void startFrontmostTracker() override;
    void stopFrontmostTracker() override;
    void startKeyLayoutObserving(std::function<void()> onChange) override {
        xSession_->startKeyLayoutObserving(std::move(onChange));
    }
    void stopKeyLayoutObserving() override { xSession_->stopKeyLayoutObserving(); }
    x11::InputSourceInfo currentInputSource() const override { return xSession_->currentInputSource(); }

    void setTrustChangeHandler(std::function<void(bool)> onChange) override {
        onTrust_ = std::move(onChange);
    }
    // The first read also asks again for a grant given in an earlier run.
    bool readTrust() override;
    // The portal tells every change itself; nothing to poll or look at again.
    void recheckTrust() override {}
    void startTrustPolling() override {}
    void stopTrustPolling() override {}
    void requestTrust() override;
    TypingAccess typingAccess() const override;

    // Never bound at once: the desktop's answer comes later through the availability handler,
    // as does every later change (the portal comes to the bus, starts again, withdraws the key).
    bool registerHotKey(std::function<void()> action) override {
        return hotKey_->registerHotKey(std::move(action));
    }
    void setHotKeyAvailabilityHandler(std::function<void(bool)> onChange) override {
        hotKey_->setAvailabilityHandler(std::move(onChange));
    }
    void unregisterHotKey() override { hotKey_->unregister(); }

    void setActivationPolicy(bool regular) override { xSession_->setActivationPolicy(regular); }
    bool isAppActive() const override { return xSession_->isAppActive(); }
    void observeAppBecameActive(std::function<void()> handler) override {
        xSession_->observeAppBecameActive(std::move(handler));
    }
    void removeAppObservers() override { xSession_->removeAppObservers(); }

  private:
    void start();
    void onPortalState(wayland::RemoteDesktopSession::State state);

    std::shared_ptr<SessionServices> xSession_;
    std::shared_ptr<wayland::RemoteDesktopSession> portal_;
    std::shared_ptr<wayland::AccessibleFrontmostTracker> frontmost_;
    std::shared_ptr<wayland::PortalHotKey> hotKey_;
    std::shared_ptr<SettingsBackingStore> settings_;
    std::function<void(bool)> onTrust_;
    bool restoreTried_ = false;
};

} // namespace vantorel
