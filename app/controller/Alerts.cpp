/*
 * Builds the wording of alerts as plain values and shows them through the presenter, turning the
 * index of the pressed button into what the caller needs. The static builders touch no presenter,
 * so an alert's content can be examined without showing it. The show methods compare the answer
 * with a fixed index, which ties each of them to the button order in its builder: reordering a
 * button list changes what a press does.
 */
#include "app/controller/Alerts.h"

#include "app/controller/LoginItem.h"
#include "protocol/pairing/KeychainError.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

QString text(const char* english) {
    return QCoreApplication::translate("Alerts", english);
}

// For alerts that only inform. With a single button there is nothing to choose, so the callers
// here drop the presenter's answer.
Alert okAlert(const char* message, const char* informative) {
    return {AlertStyle::warning, text(message), text(informative), {text("OK")}, 0, false};
}

} // namespace

Alerts::Alerts(AlertPresenter& presenter, std::function<void()> openLoginItemsSettings)
    : presenter_(presenter), openLoginItemsSettings_(std::move(openLoginItemsSettings)) {}

// The message and informative text start empty and are filled by the switch, which has no default:
// a new kind needs its own case or its alert comes up without words. Try Again must stay at index
// 0, because showLaunchFailureAlert tests for it.
Alert Alerts::launchFailure(LaunchFailureKind kind, const std::string& cause) {
    Alert alert{AlertStyle::critical, {}, {}, {text("Try Again"), text("Quit Vantorel")}, std::nullopt, true};
    switch (kind) {
    case LaunchFailureKind::keychain:
        alert.message = text("Vantorel can't read its keyring item");
        // The keyring's own cause (no Secret Service, no default collection, locked) says what to do.
        alert.informativeText =
            text("Vantorel keeps its pairing key in your login keyring. %1")
                .arg(cause.empty() ? text("Make sure the keyring is unlocked, then try again.")
                                   : QString::fromStdString(cause));
        break;
    case LaunchFailureKind::scanHistory:
        alert.message = text("Vantorel can't open its scan history");
        // The cause is not used for this kind, so the wording is the same whatever failed.
        alert.informativeText = text("Vantorel needs its data folder to make sure no scan is typed twice. "
                                     "Check that your disk has free space, then try again.");
        break;
    }
    return alert;
}

Alert Alerts::saveFailed() {
    return okAlert("Couldn't save the change",
                   "Vantorel couldn't update its keyring item. Make sure the keyring is unlocked, then "
                   "try again.");
}

Alert Alerts::loginItemNotInApplications() {
    return okAlert("Move Vantorel to Applications first",
                   "Vantorel can open at login only from the Applications folder.");
}

Alert Alerts::loginItemFailed() {
    return {AlertStyle::warning,
            text("Couldn't change the login item"),
            text("Allow Vantorel in Autostart settings, then try again."),
            {text("Open Autostart Folder"), text("Cancel")},
            1,
            false};
}

Alert Alerts::moveOffer() {
    return {AlertStyle::standard,
            text("Move Vantorel to Applications"),
            text("Vantorel is running from a download or a disk image. Move it to the Applications "
                 "folder so it can open at login and keep its permissions."),
            {text("Move to Applications"), text("Quit Vantorel")},
            std::nullopt,
            true};
}

Alert Alerts::moveError(Translocation::MoveError error) {
    switch (error) {
    case Translocation::MoveError::otherAppInTheWay:
        return okAlert("Another app named Vantorel is in Applications",
                       "Vantorel didn't replace it. Rename or remove that app, or move Vantorel "
                       "into another folder, then open it from there.");
    case Translocation::MoveError::running:
        return okAlert("Vantorel is already open from Applications",
                       "Quit the other copy of Vantorel, then try again.");
    case Translocation::MoveError::copyFailed:
        // Leaves the switch for the general text below, which also answers any value without a
        // case of its own.
        break;
    }
    return okAlert("Vantorel couldn't be moved",
                   "Move Vantorel into a folder in your home folder, then open it from there.");
}

Alert Alerts::closeNotice() {
    return {AlertStyle::standard,
            text("Vantorel keeps running in the system tray"),
            text("Scans from your iPhone are still typed. Click the Vantorel icon in the system tray to "
                 "open this window again."),
            {text("OK"), text("Quit Vantorel")},
            std::nullopt,
            false};
}

// Only a KeychainError hands its message on. The pointer form of dynamic_cast gives null for other
// types instead of throwing, and the empty cause then selects the builder's fallback hint. Index 0
// is Try Again, so any other answer counts as quitting.
bool Alerts::showLaunchFailureAlert(LaunchFailureKind kind, const std::exception& error) {
    const auto* keychain = dynamic_cast<const KeychainError*>(&error);
    return presenter_.present(
               launchFailure(kind, keychain != nullptr ? keychain->message() : std::string())) == 0;
}

void Alerts::showSaveFailedAlert(const std::exception&) {
    presenter_.present(saveFailed());
}

// The exception's type picks the alert: a LoginItemError means the app is in the wrong place and
// gets an OK-only notice, while any other error offers to open the settings.
void Alerts::showLoginItemAlert(const std::exception& error) {
    if (dynamic_cast<const LoginItemError*>(&error) != nullptr) {
        presenter_.present(loginItemNotInApplications());
        return;
    }
    // Index 0 is the button that opens the folder. The callback is tested as well, since calling
    // an empty std::function throws.
    if (presenter_.present(loginItemFailed()) == 0 && openLoginItemsSettings_) {
        openLoginItemsSettings_();
    }
}

bool Alerts::offerMoveToApplications(bool) {
    return true;
}

void Alerts::showMoveErrorAlert(Translocation::MoveError error) {
    presenter_.present(moveError(error));
}

bool Alerts::showCloseNotice() {
    // Index 1 is Quit Vantorel in closeNotice's list, and 0 is OK.
    return presenter_.present(closeNotice()) == 1;
}

} // namespace vantorel
