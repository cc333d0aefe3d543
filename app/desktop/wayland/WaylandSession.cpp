/*
 * Turns the portal's state changes into the app's trust answers and into two settings that outlast
 * the run. The constructor hooks up the portal and probes it; readTrust() and requestTrust() both
 * lead to start(), and the outcome comes back through onPortalState(), which updates the settings
 * and then tells the trust handler. typingAccess() reads the portal's state afresh instead of
 * keeping a copy.
 */
#include "app/desktop/wayland/WaylandSession.h"

namespace vantorel {

using PortalState = wayland::RemoteDesktopSession::State;

WaylandSession::WaylandSession(std::shared_ptr<SessionServices> xSession,
                               std::shared_ptr<wayland::RemoteDesktopSession> portal,
                               std::shared_ptr<wayland::AccessibleFrontmostTracker> frontmost,
                               std::shared_ptr<wayland::PortalHotKey> hotKey,
                               std::shared_ptr<SettingsBackingStore> settings)
    : xSession_(std::move(xSession)), portal_(std::move(portal)), frontmost_(std::move(frontmost)),
      hotKey_(std::move(hotKey)), settings_(std::move(settings)) {
    portal_->setStateHandler([this](PortalState state) { onPortalState(state); });
    portal_->setRestoreTokenHandler([this](const std::string& token) {
        settings_->set(token.empty() ? std::nullopt : std::optional<SettingsValue>(token), restoreTokenKey);
    });
    // Comes last, so that a state or token it brings finds both handlers in place.
    portal_->probe();
}

WaylandSession::~WaylandSession() {
    // The portal is shared and can outlive this object, while its handlers hold a bare `this`.
    portal_->setStateHandler({});
    portal_->setRestoreTokenHandler({});
}

void WaylandSession::startFrontmostTracker() {
    xSession_->startFrontmostTracker();
    frontmost_->start();
}

void WaylandSession::stopFrontmostTracker() {
    frontmost_->stop();
    xSession_->stopFrontmostTracker();
}

bool WaylandSession::readTrust() {
    // The flag is set before start(), and by requestTrust() too, so that a later read does not
    // start the portal a second time.
    if (!restoreTried_) {
        restoreTried_ = true;
        if (settingOfKind<bool>(settings_->object(grantedKey)).value_or(false)) {
            start();
        }
    }
    return portal_->keyboardReady();
}

void WaylandSession::requestTrust() {
    restoreTried_ = true;
    start();
}

void WaylandSession::start() {
    // With no token stored the portal gets an empty string.
    portal_->start(settings_->string(restoreTokenKey).value_or(std::string()));
}

void WaylandSession::onPortalState(PortalState state) {
    switch (state) {
    case PortalState::started:
        settings_->set(true, grantedKey);
        break;
    case PortalState::refused:
        // Said no: the next run waits for the user to ask again, instead of asking at its start.
        settings_->set(std::nullopt, grantedKey);
        settings_->set(std::nullopt, restoreTokenKey);
        break;
    // The grant setting stays as it was: after a session that ended, the next run's first
    // readTrust() starts the portal again.
    case PortalState::idle:
    case PortalState::waiting:
    case PortalState::asking:
    case PortalState::ended:
    case PortalState::unavailable:
        break;
    }
    // Runs after the settings are written; every state but started, asking included, reports
    // false.
    if (onTrust_) {
        onTrust_(state == PortalState::started);
    }
}

TypingAccess WaylandSession::typingAccess() const {
    TypingAccess access;
    access.route = TypingAccess::Route::portal;
    access.grantKept = portal_->keepsGrants();
    switch (portal_->state()) {
    case PortalState::idle:
        access.state = TypingAccess::State::notAsked;
        break;
    case PortalState::waiting:
        access.state = TypingAccess::State::waitingForDesktop;
        break;
    case PortalState::asking:
        access.state = TypingAccess::State::asking;
        break;
    case PortalState::started:
        access.state = TypingAccess::State::granted;
        break;
    case PortalState::refused:
        access.state = TypingAccess::State::refused;
        break;
    case PortalState::ended:
        access.state = TypingAccess::State::ended;
        break;
    case PortalState::unavailable:
        access.state = TypingAccess::State::unavailable;
        break;
    }
    return access;
}

} // namespace vantorel
