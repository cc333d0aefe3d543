/*
 * Applies changes that start on the computer: pausing, typing permission, new network addresses
 * and the closing main window. Settings are edited as a copy and handed to setSettings, never
 * changed in place. A permission result runs from requestAccessibility through
 * applyAccessibilityTrust into the controller's own state and into the runtime values that phones
 * are answered from.
 */
#include "app/controller/ReceiverController.h"

#include "app/output/HUDContent.h"
#include "app/output/HUDSymbols.h"
#include "core/base/KeyCombination.h"

namespace vantorel {

void ReceiverController::togglePause() {
    AppSettings changed = settings_;
    changed.paused = !changed.paused;
    setSettings(std::move(changed));
    if (!services_.hud) {
        return;
    }
    HUDContent content;
    content.style = HUDContent::Style::info;
    content.duration = std::chrono::milliseconds(1200);
    // Reads the stored setting after setSettings, so the message matches what is now in force.
    if (settings_.paused) {
        content.symbol = HUDSymbols::paused;
        content.message = "Vantorel paused — press " + pauseHotKey.text() + " to resume";
    } else {
        content.symbol = HUDSymbols::resumed;
        content.message = "Vantorel resumed";
    }
    services_.hud->show(content);
}

void ReceiverController::applyAccessibilityTrust(bool trusted) {
    setAccessibilityTrusted(trusted);
    TypingAccess access = services_.session ? services_.session->typingAccess() : TypingAccess{};
    // On the x11 route the trust flag decides the state; other routes keep what the session
    // reported.
    if (access.route == TypingAccess::Route::x11) {
        access.state = trusted ? TypingAccess::State::granted : TypingAccess::State::unavailable;
    }
    setTypingAccess(access);
    updateRuntime([trusted](RuntimeState::Values& values) { values.accessibilityTrusted = trusted; });
    if (trusted && showsWelcome_ && welcomeStep_ == WelcomeStep::accessibility) {
        setWelcomeStep(WelcomeStep::localNetwork);
    }
}

void ReceiverController::setTypingAccess(TypingAccess access) {
    assign(typingAccess_, access, &ReceiverController::typingAccessChanged);
}

void ReceiverController::requestAccessibility() {
    SessionServices* session = services_.session.get();
    if (session) {
        session->requestTrust();
    }
    // Without a session the optional callback decides, and a missing callback counts as not
    // trusted.
    applyAccessibilityTrust(session ? session->readTrust()
                                    : services_.accessibilityTrusted && services_.accessibilityTrusted());
}

void ReceiverController::handleNetworkPathChange() {
    const std::vector<std::string> hosts = refreshNetworkAddresses();
    // A code already used, or one whose hosts are unchanged, is left alone.
    if (pairing_ && pairing_->phase() == PairingSession::Phase::showingCode && pairing_->hosts() != hosts) {
        regeneratePairing();
    }
}

void ReceiverController::mainWindowWillClose() {
    setIsPairingSheetPresented(false);
    if (pairing_) {
        cancelPairing();
    }
    // Phones never see this value, so nobody is told.
    runtime_->update([](RuntimeState::Values& values) { values.selfTargetAllowed = false; });
    if (isTerminating_ || settings_.closeNoticeShown || services_.debugLaunch) {
        return;
    }
    // Stored before the notice is queued, so closing the window again does not queue a second one.
    AppSettings changed = settings_;
    changed.closeNoticeShown = true;
    setSettings(std::move(changed));
    // On a later turn: the window finishes closing before the modal notice runs.
    guiThreadPoster()([this] {
        if (alerts_->showCloseNotice(trayIconShown_) && services_.terminateApp) {
            services_.terminateApp();
        }
    });
}

} // namespace vantorel
