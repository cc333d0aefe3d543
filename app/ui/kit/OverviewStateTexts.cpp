/*
 * Chooses the title, the message and the badge for a state of the overview. The three public
 * functions work alike: accessibilityNeeded on the portal route is looked at first, because there
 * the progress of the desktop's permission decides, and everything else goes through a switch on
 * the state. On the portal route, title and message come from portalTitle and portalMessage, while
 * the badge differs only during a wait. Nothing is stored, so callers ask again when the state,
 * the access or the language changes.
 */
#include "app/ui/kit/OverviewStateTexts.h"

#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/Translation.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

struct OverviewStateTexts {
    // The translation context is "OverviewState", not the struct's name; translations are found
    // under it.
    Q_DECLARE_TR_FUNCTIONS(OverviewState)
};

QString portalTitle(TypingAccess::State state) {
    switch (state) {
    // The only caller comes here while typing access is still needed, so granted takes the wording
    // of notAsked instead of announcing success.
    case TypingAccess::State::granted:
    case TypingAccess::State::notAsked:
        return OverviewStateTexts::tr("Typing not allowed yet");
    case TypingAccess::State::waitingForDesktop:
    case TypingAccess::State::asking:
        return OverviewStateTexts::tr("Waiting for the desktop");
    case TypingAccess::State::refused:
        return OverviewStateTexts::tr("Typing not allowed");
    case TypingAccess::State::ended:
        return OverviewStateTexts::tr("Typing stopped by the desktop");
    case TypingAccess::State::unavailable:
        // Leaves the switch for the last return, which also serves a value outside the
        // enumerators.
        break;
    }
    return OverviewStateTexts::tr("Typing not available");
}

// Two details matter only in some states: grantKept is read for granted and notAsked, where it
// decides whether the user is told to expect one question or one at each start, and `dialog` is
// read only while asking.
QString portalMessage(const TypingAccess& access, PortalDialog dialog) {
    switch (access.state) {
    case TypingAccess::State::granted:
    case TypingAccess::State::notAsked:
        return access.grantKept
                   ? OverviewStateTexts::tr("Allow Vantorel to type into other apps. The desktop "
                                            "asks you once.")
                   : OverviewStateTexts::tr("Allow Vantorel to type into other apps. This desktop "
                                            "asks each time Vantorel starts.");
    case TypingAccess::State::waitingForDesktop:
        return OverviewStateTexts::tr("The desktop hasn't started its remote desktop portal yet. After "
                                      "logging in, this can take a moment.");
    case TypingAccess::State::asking:
        // Its Share stays greyed until the box is ticked.
        if (dialog == PortalDialog::gnome) {
            return OverviewStateTexts::tr("In the desktop's “Remote desktop” dialog, tick “Allow remote "
                                          "interaction”, then click Share.");
        }
        // For other desktops the text names no button or box, since their dialogs may label them
        // differently.
        return OverviewStateTexts::tr("Answer the desktop's dialog to let Vantorel type into other apps.");
    case TypingAccess::State::refused:
        return OverviewStateTexts::tr(
            "The desktop didn't allow Vantorel to type. Scans are logged, not typed.");
    case TypingAccess::State::ended:
        return OverviewStateTexts::tr(
            "The desktop ended Vantorel's permission to type. Scans are logged, not typed.");
    case TypingAccess::State::unavailable:
        break;
    }
    return OverviewStateTexts::tr("This desktop has no remote desktop portal, so Vantorel can't type into "
                                  "other apps.");
}

} // namespace

QString overviewTitle(OverviewState state, const TypingAccess& access) {
    // Both conditions are needed: on another route accessibilityNeeded means the X11 session is
    // missing, and the portal's state has nothing to say about that.
    if (state == OverviewState::accessibilityNeeded && access.route == TypingAccess::Route::portal) {
        return portalTitle(access.state);
    }
    switch (state) {
    case OverviewState::receiverError:
        return OverviewStateTexts::tr("Receiver error");
    case OverviewState::accessibilityNeeded:
        return OverviewStateTexts::tr("X11 session needed");
    case OverviewState::localNetworkBlocked:
        return OverviewStateTexts::tr("Local network blocked");
    case OverviewState::needsPairing:
        return OverviewStateTexts::tr("Pair your iPhone");
    case OverviewState::paused:
        return OverviewStateTexts::tr("Paused");
    case OverviewState::waiting:
        return OverviewStateTexts::tr("Waiting for iPhone");
    case OverviewState::ready:
        return OverviewStateTexts::tr("Ready");
    }
    return {};
}

QString overviewMessage(OverviewState state, std::int64_t connectedDeviceCount, const TypingAccess& access,
                        PortalDialog dialog) {
    // The same test as in overviewTitle. The two must stay alike, or a portal title could stand
    // above the X11 message.
    if (state == OverviewState::accessibilityNeeded && access.route == TypingAccess::Route::portal) {
        return portalMessage(access, dialog);
    }
    switch (state) {
    case OverviewState::receiverError:
        return OverviewStateTexts::tr(
            "Vantorel couldn't start listening for iPhone connections. It tries again automatically.");
    case OverviewState::accessibilityNeeded:
        return OverviewStateTexts::tr("Typing needs an X11 session with the XTEST extension.");
    case OverviewState::localNetworkBlocked:
        // What to do first: the tray's header has two lines for it.
        return OverviewStateTexts::tr(
            "Allow Vantorel through the firewall so your iPhone can find this computer automatically.");
    case OverviewState::needsPairing:
        return OverviewStateTexts::tr("Scan a pairing code with Vantorel for iPhone to start.");
    case OverviewState::paused:
        // The shortcut's text is filled in after translation, so translators can place %1 where
        // their sentence needs it.
        return OverviewStateTexts::tr(
                   "New scans wait on your iPhone until you resume. Press %1 to resume from anywhere.")
            .arg(Shortcuts::pauseText());
    case OverviewState::waiting:
        return OverviewStateTexts::tr(
            "Open Vantorel on your iPhone, on the same Wi-Fi network as this computer.");
    case OverviewState::ready:
        // %n is replaced by the count and also picks the plural form from the translation. The
        // source text alone would read "1 devices", so even English needs an entry for its
        // singular. The nullptr is the unused note that would tell equal source texts apart.
        return OverviewStateTexts::tr("Scans from %n devices are typed into the app in front.", nullptr,
                                      countArgument(connectedDeviceCount));
    }
    return {};
}

OverviewBadge overviewBadge(OverviewState state, const TypingAccess& access) {
    // Only the two waiting states leave the warning behind. Refused, ended, unavailable, notAsked
    // and granted go on to the switch and get the orange triangle.
    if (state == OverviewState::accessibilityNeeded && access.route == TypingAccess::Route::portal &&
        (access.state == TypingAccess::State::waitingForDesktop ||
         access.state == TypingAccess::State::asking)) {
        // The third value turns the pulse on; badges that leave it out keep the default of false.
        return {QStringLiteral("clock"), Tint::secondary, true};
    }
    switch (state) {
    case OverviewState::receiverError:
        return {QStringLiteral("exclamationmark.octagon.fill"), Tint::red};
    case OverviewState::accessibilityNeeded:
        return {QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
    case OverviewState::localNetworkBlocked:
        return {QStringLiteral("wifi.slash"), Tint::red};
    case OverviewState::needsPairing:
        return {QStringLiteral("qrcode.viewfinder"), Tint::accent};
    case OverviewState::paused:
        return {QStringLiteral("pause.fill"), Tint::orange};
    case OverviewState::waiting:
        return {QStringLiteral("iphone.radiowaves.left.and.right"), Tint::secondary, true};
    case OverviewState::ready:
        return {QStringLiteral("checkmark"), Tint::accent};
    }
    // A value outside the enumerators gives an empty symbol with the default tint and no pulse.
    return {};
}

} // namespace vantorel
