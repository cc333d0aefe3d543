#include "app/ui/kit/OverviewStateTexts.h"

#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/Translation.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

struct OverviewStateTexts {
    Q_DECLARE_TR_FUNCTIONS(OverviewState)
};

} // namespace

QString overviewTitle(OverviewState state) {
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

QString overviewMessage(OverviewState state, std::int64_t connectedDeviceCount) {
    switch (state) {
    case OverviewState::receiverError:
        return OverviewStateTexts::tr(
            "Vantorel couldn't start listening for iPhone connections. It tries again automatically.");
    case OverviewState::accessibilityNeeded:
        return OverviewStateTexts::tr("Typing needs an X11 session with the XTEST extension.");
    case OverviewState::localNetworkBlocked:
        return OverviewStateTexts::tr(
            "Your iPhone can't find this computer automatically. Allow Vantorel through the firewall.");
    case OverviewState::needsPairing:
        return OverviewStateTexts::tr("Scan a pairing code with Vantorel for iPhone to start.");
    case OverviewState::paused:
        return OverviewStateTexts::tr(
                   "New scans wait on your iPhone until you resume. Press %1 to resume from anywhere.")
            .arg(Shortcuts::pauseText());
    case OverviewState::waiting:
        return OverviewStateTexts::tr(
            "Open Vantorel on your iPhone, on the same Wi-Fi network as this computer.");
    case OverviewState::ready:
        return OverviewStateTexts::tr("Scans from %n devices are typed into the app in front.", nullptr,
                                      countArgument(connectedDeviceCount));
    }
    return {};
}

OverviewBadge overviewBadge(OverviewState state) {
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
    return {};
}

} // namespace vantorel
