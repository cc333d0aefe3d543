/*
 * Composes the app's alerts from the failures and events other code reports, and hands them to the
 * presenter. The functions that return an Alert read nothing from the object; the show functions
 * present the result and turn the index of the chosen button into a yes or no, or into a follow-up
 * call. The order of buttons in a composed alert is therefore a contract with the show function
 * that tests the index. Background failures go through notify(), which does not wait for the user,
 * while the other show functions call present(), which does.
 */
#include "app/services/Alerts.h"

#include "app/services/LoginItem.h"
#include "app/services/StorageProblem.h"
#include "protocol/pairing/KeychainError.h"

#include <QCoreApplication>

#include <cerrno>

namespace vantorel {
namespace {

// The English text is itself the lookup key in the "Alerts" context and is what the user sees when
// no translation is found. Rewording a literal therefore detaches it from its existing
// translations.
QString text(const char* english) {
    return QCoreApplication::translate("Alerts", english);
}

// `message` is translated here but `informative` must arrive finished: a text with a %1 has to be
// looked up before its argument goes in, since the filled text would match no key. The single
// button is also the cancel button, so Escape answers 0 too.
Alert okAlert(const char* message, const QString& informative) {
    return {AlertStyle::warning, text(message), informative, {text("OK")}, 0, false};
}

Alert okAlert(const char* message, const char* informative) {
    return okAlert(message, text(informative));
}

} // namespace

// The presenter is held by reference and must outlive this object. Either callback may be empty;
// both are tested before use.
Alerts::Alerts(AlertPresenter& presenter, std::function<void()> openLoginItemsSettings,
               std::function<void()> openLogSettings)
    : presenter_(presenter), openLoginItemsSettings_(std::move(openLoginItemsSettings)),
      openLogSettings_(std::move(openLogSettings)) {}

// An empty `cause` selects general advice, so callers can pass on whatever they found out, even
// nothing. showLaunchFailureAlert() reads button 0 as a wish to retry.
Alert Alerts::launchFailure(LaunchFailureKind kind, const std::string& cause) {
    // No button is harmless enough for Escape, so there is no cancel button. An alert that closes
    // without an answer then counts as the last button, Quit, which ends a retry loop.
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
        // What the error says stands in the way, else the likeliest cause.
        alert.informativeText =
            text("Vantorel needs its data folder to make sure no scan is typed twice. %1")
                .arg(cause.empty() ? text("Check that your disk has free space, then try again.")
                                   : QString::fromStdString(cause));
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
    // Removable media or a temporary folder: an autostart entry pointing there would fail.
    return okAlert("Copy Vantorel to your home folder first",
                   "Vantorel runs from removable media or a temporary folder, so it can't open at login "
                   "from there. Copy it to a folder such as ~/.local/bin, then start it from there.");
}

// Escape answers button 1, which changes nothing; button 0 is the one showLoginItemAlert() acts
// on.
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
    // Leaves the switch for the general advice below, which also serves as the function's closing
    // return.
    case Translocation::MoveError::copyFailed:
        break;
    }
    return okAlert("Vantorel couldn't be moved",
                   "Move Vantorel into a folder in your home folder, then open it from there.");
}

// Both variants keep Quit at index 1, which showCloseNotice() tests; a button added before it
// would change what that answer means.
Alert Alerts::closeNotice(bool trayIconShown) {
    if (!trayIconShown) {
        // Without a tray the window only goes to the taskbar, minimized.
        return {AlertStyle::standard,
                text("Vantorel keeps running"),
                text("Scans from your iPhone are still typed. This window is minimized: open it from the "
                     "taskbar, or start Vantorel again from your applications."),
                {text("OK"), text("Quit Vantorel")},
                std::nullopt,
                false};
    }
    return {AlertStyle::standard,
            text("Vantorel keeps running in the system tray"),
            text("Scans from your iPhone are still typed. Click the Vantorel icon in the system tray to "
                 "open this window again."),
            {text("OK"), text("Quit Vantorel")},
            std::nullopt,
            false};
}

// `place` fills the %1 of the text and should be the folder or file the user has to look at: for
// csvLog the CSV folder, for the two scan failures the data folder. The advertising text has no
// place and ignores it.
Alert Alerts::backgroundFailure(BackgroundFailure problem, const QString& place) {
    switch (problem) {
    case BackgroundFailure::scanLog:
    case BackgroundFailure::scanLedger:
        // Both live in the data folder, and a full disk fails both: one alert tells both.
        return okAlert("Vantorel can't save its scan log",
                       text("Scans are still typed, but what Vantorel can't save is kept only in memory: if "
                            "Vantorel is stopped or the computer loses power, the scan log and today's totals "
                            "may lose scans, and a scan your phone sends again after a lost connection may be "
                            "typed twice. Check that the disk has free space and that you can write to %1.")
                           .arg(place));
    case BackgroundFailure::csvLog:
        return okAlert(
            "Vantorel can't write the CSV log",
            text("Scans are still typed, but they are not added to the CSV log in %1. Check that "
                 "the folder exists, that you can write to it and that the disk has free space, or "
                 "choose another folder in the Log settings.")
                .arg(place));
    case BackgroundFailure::settings:
        return okAlert("Vantorel can't save its settings",
                       text("Changes you make now are lost when Vantorel quits. Check that the disk has free "
                            "space and that you can write to %1.")
                           .arg(place));
    case BackgroundFailure::advertising:
        return okAlert("Phones can't find this computer by themselves",
                       "Vantorel announces itself on the local network through Avahi, which isn't "
                       "running or refused the announcement. Make sure the avahi-daemon service runs, or "
                       "connect phones with this computer's address.");
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return {};
}

// Gives the sentence that launchFailure() puts after its own. Each text has to read well with a
// path or with the words "its data folder" in place of %1, as an empty `place` yields the latter.
QString Alerts::storageCause(StorageProblem problem, const std::filesystem::path& place) {
    const QString where = place.empty() ? text("its data folder") : QString::fromStdString(place.string());
    switch (problem) {
    case StorageProblem::readOnly:
        return text("The disk that holds %1 is read-only. Make it writable, then try again.").arg(where);
    case StorageProblem::inTheWay:
        return text("Something else is in the way at %1. Move it elsewhere, then try again.").arg(where);
    case StorageProblem::full:
        return text("The disk that holds %1 is full. Free some space, then try again.").arg(where);
    case StorageProblem::noPermission:
        return text("Vantorel isn't allowed to write to %1. Check who owns it and its permissions, then try "
                    "again.")
            .arg(where);
    // The empty answer makes launchFailure() fall back to its advice about free disk space.
    case StorageProblem::other:
        break;
    }
    return {};
}

QString Alerts::unreadableFileCause(const UnreadableLedgerFile& error) {
    const QString file = QString::fromStdString(error.file().string());
    // Tested before the error code, because a folder or other object at that path has to be moved
    // away whatever the code says.
    if (!error.regularFile()) {
        return text("Something other than a file stands at %1, where Vantorel keeps part of its scan "
                    "history. Move it elsewhere, then try again.")
            .arg(file);
    }
    // The values are compared with errno constants, so the codes sorted out here are those that
    // carry errno numbers; the rest get the general text with the code's own message.
    switch (error.code().value()) {
    case EACCES:
    case EPERM:
        return text("Vantorel isn't allowed to read %1. Check who owns it and its permissions, then try "
                    "again.")
            .arg(file);
    case EIO:
        return text("The disk reported an error reading %1. Check the disk, then try again.").arg(file);
    default:
        // Both arguments go in with one call on purpose. Chained calls would search the text again
        // after the path went in, so a path such as /data/%2/log would have its own %2 replaced by
        // the error message.
        return text("Vantorel can't read %1 (%2). Check the disk, then try again.")
            .arg(file, QString::fromStdString(error.code().message()));
    }
}

Alert Alerts::settingsReset(const UnreadableSettings& reset) {
    const QString file = QString::fromStdString(reset.file);
    const bool link = reset.found == UnreadableSettings::Found::symbolicLink;
    // Two questions pick one of four texts: whether the old file was moved aside, and whether it
    // was a link. When it was moved, the text names its new place and later changes can be saved;
    // when it was not, the text names the original path and warns that changes are not kept.
    if (reset.keptAs) {
        const QString keptAs = QString::fromStdString(*reset.keptAs);
        return {AlertStyle::warning,
                text("Your settings were reset"),
                link ? text("Vantorel found a symbolic link in place of its settings file. It keeps its "
                            "settings private in a file of its own, so it set the link aside as %1 and "
                            "started with the default settings.")
                           .arg(keptAs)
                     : text("Vantorel couldn't read its settings file, so it started with the default "
                            "settings. The old file was kept as %1.")
                           .arg(keptAs),
                {text("OK")},
                0,
                true};
    }
    return {AlertStyle::warning,
            text("Vantorel is using the default settings"),
            link ? text("Vantorel found a symbolic link in place of its settings file %1 and couldn't set "
                        "it aside. It leaves the link as it is and saves no changes until the link is "
                        "removed.")
                       .arg(file)
                 : text("Vantorel couldn't read its settings file %1 and couldn't move it aside. It leaves "
                        "the file as it is and saves no changes until the file is repaired or removed.")
                       .arg(file),
            {text("OK")},
            0,
            true};
}

// An empty label means the notice gets no button, and showBackgroundFailure() relies on that.
QString Alerts::backgroundFailureAction(BackgroundFailure problem) {
    // Only the CSV log's folder is the user's to change in the app; the others are mended
    // outside it (free space, permissions, the Avahi service).
    return problem == BackgroundFailure::csvLog ? text("Open Log Settings") : QString();
}

void Alerts::showBackgroundFailure(BackgroundFailure problem, const QString& place) {
    std::optional<NoticeAction> action;
    // A button needs both a label and something to run: csvLog with a callback gets one, while
    // csvLog without a callback, or any other problem, is told as text alone.
    if (const QString label = backgroundFailureAction(problem); !label.isEmpty() && openLogSettings_) {
        // The callback is copied into the action because notify() returns before the user may
        // press the button.
        action = NoticeAction{label, openLogSettings_};
    }
    presenter_.notify(backgroundFailure(problem, place), std::move(action));
}

// The answer is ignored, as the alert has a single button.
void Alerts::showSettingsReset(const UnreadableSettings& reset) {
    presenter_.present(settingsReset(reset));
}

// True when the user wants to try again. `error` has to be the exception as it was caught by
// reference: a copy made as std::exception would lose the derived type the casts below look for,
// and with it the precise cause.
bool Alerts::showLaunchFailureAlert(LaunchFailureKind kind, const std::exception& error,
                                    const std::filesystem::path& place) {
    std::string cause;
    // The most specific source wins. The two exception types explain themselves whatever `kind`
    // is; any other error is sorted into a storage problem only for the scan history, where
    // `place` is used. For example, an unrelated error with kind keychain leaves `cause` empty,
    // and the alert then advises unlocking the keyring.
    if (const auto* keychain = dynamic_cast<const KeychainError*>(&error)) {
        cause = keychain->message();
    } else if (const auto* unreadable = dynamic_cast<const UnreadableLedgerFile*>(&error)) {
        cause = unreadableFileCause(*unreadable).toStdString();
    } else if (kind == LaunchFailureKind::scanHistory) {
        cause = storageCause(storageProblem(error), place).toStdString();
    }
    return presenter_.present(launchFailure(kind, cause)) == 0;
}

// The exception's own text is not shown; the user gets the same advice whatever went wrong.
void Alerts::showSaveFailedAlert(const std::exception&) {
    presenter_.present(saveFailed());
}

// A LoginItemError is told as a matter of where the app runs from, which the autostart folder
// cannot cure, so that branch offers no button to open it. Other errors do, and the callback runs
// only on that choice.
void Alerts::showLoginItemAlert(const std::exception& error) {
    if (dynamic_cast<const LoginItemError*>(&error) != nullptr) {
        presenter_.present(loginItemNotInApplications());
        return;
    }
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

// True when the user chose to quit instead of leaving the app running.
bool Alerts::showCloseNotice(bool trayIconShown) {
    return presenter_.present(closeNotice(trayIconShown)) == 1;
}

} // namespace vantorel
