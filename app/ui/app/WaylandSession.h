#pragma once

#include "app/controller/SessionServices.h"
#include "app/runtime/SettingsBackingStore.h"
#include "platform/wayland/RemoteDesktopSession.h"

#include <functional>
#include <memory>

namespace vantorel {

// The desktop watchers of a Wayland session: the app's own windows, its key map and the X
// apps stay with the X server (Xwayland) as on X11; trust is the portal's remote-desktop
// keyboard. A grant is asked for when the user says so, and asked for again at the next start
// when it was given before: with the portal's restore token (kept in the settings) the
// desktop restores it without a dialog, an older portal asks once per run.
class WaylandSession final : public SessionServices {
  public:
    // Settings keys: the portal's latest restore token, and whether a grant was ever given.
    static constexpr const char* restoreTokenKey = "remoteDesktopRestoreToken";
    static constexpr const char* grantedKey = "remoteDesktopGranted";

    WaylandSession(std::shared_ptr<SessionServices> xSession,
                   std::shared_ptr<wayland::RemoteDesktopSession> portal,
                   std::shared_ptr<SettingsBackingStore> settings);
    ~WaylandSession() override;

    void startFrontmostTracker() override { xSession_->startFrontmostTracker(); }
    void stopFrontmostTracker() override { xSession_->stopFrontmostTracker(); }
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
    // The session's end is told by the portal; nothing to poll.
    void startTrustPolling() override {}
    void stopTrustPolling() override {}
    void requestTrust() override;
    TypingAccess typingAccess() const override;

    // Where the desktop offers no global shortcut, none is taken.
    bool registerHotKey(std::function<void()> action) override;
    void unregisterHotKey() override;
    // A hot key of the desktop's (its global shortcuts); none: no hot key on this desktop.
    void setHotKey(std::function<bool(std::function<void()>)> registerKey,
                   std::function<void()> unregisterKey) {
        registerHotKey_ = std::move(registerKey);
        unregisterHotKey_ = std::move(unregisterKey);
    }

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
    std::shared_ptr<SettingsBackingStore> settings_;
    std::function<void(bool)> onTrust_;
    std::function<bool(std::function<void()>)> registerHotKey_;
    std::function<void()> unregisterHotKey_;
    bool restoreTried_ = false;
};

} // namespace vantorel
