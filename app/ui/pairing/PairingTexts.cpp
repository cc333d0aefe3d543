/*
 * Turns a session's phase into what the pairing widgets display: message content, button states,
 * the address line and the steps. The functions keep no state and change nothing in the session,
 * so callers ask again after a phase change. A null session is accepted by both functions that
 * take one.
 */
#include "app/ui/pairing/PairingTexts.h"

#include "app/controller/PairingSession.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace vantorel {
namespace {

// Gives the free functions here a tr(). Texts are looked up under the context PairingPanel, so
// changing that name detaches them from their existing translations.
struct PairingTextsTr {
    Q_DECLARE_TR_FUNCTIONS(PairingPanel)
};

using Phase = PairingSession::Phase;

// The empty symbol is what makes PairingMessage show a spinner.
PairingMessageContent gettingReady() {
    return {QString(), Tint::secondary, PairingTextsTr::tr("Getting ready…"), std::nullopt};
}

} // namespace

std::optional<PairingMessageContent> pairingMessageContent(const PairingSession* session) {
    if (session == nullptr) {
        return gettingReady();
    }
    // There is no default label, so a compiler that warns about unhandled enumerators points out a
    // newly added phase. A value outside the cases falls through to the getting ready text at the
    // end.
    switch (session->phase()) {
    case Phase::paired:
        return PairingMessageContent{
            QStringLiteral("checkmark"), Tint::accent,
            PairingTextsTr::tr("Paired with %1").arg(QString::fromStdString(session->pairedName())),
            PairingTextsTr::tr("Scans from this iPhone are typed into the app in front.")};
    case Phase::preparing:
        return gettingReady();
    // No content tells PairingPanel to show the code, and it then dereferences the session. A null
    // session must therefore keep returning content above.
    case Phase::showingCode:
        return std::nullopt;
    case Phase::waitingForApproval:
        return PairingMessageContent{
            QString(), Tint::secondary, PairingTextsTr::tr("Waiting for approval…"),
            PairingTextsTr::tr(
                "Type the 6-digit code shown on the iPhone into the window that opened on this computer.")};
    case Phase::declined:
        // One phase covers two outcomes: a request that ran out of time and one that was refused.
        // They differ in symbol, tint and wording.
        if (session->approvalExpired()) {
            return PairingMessageContent{
                QStringLiteral("clock.badge.exclamationmark"), Tint::orange,
                PairingTextsTr::tr("Pairing request expired"),
                PairingTextsTr::tr("Nobody allowed the iPhone on this computer within a minute. Click "
                                   "Regenerate to try again.")};
        }
        return PairingMessageContent{QStringLiteral("xmark"), Tint::red,
                                     PairingTextsTr::tr("Pairing was declined"),
                                     PairingTextsTr::tr("Click Regenerate to try again.")};
    case Phase::expired:
        return PairingMessageContent{
            QStringLiteral("clock.badge.exclamationmark"), Tint::orange,
            PairingTextsTr::tr("This code expired"),
            PairingTextsTr::tr("Codes work for 5 minutes and only once. Click Regenerate to show another.")};
    case Phase::failed:
        return PairingMessageContent{
            QStringLiteral("exclamationmark.triangle.fill"), Tint::orange,
            PairingTextsTr::tr("Vantorel couldn't start listening for iPhone connections"),
            PairingTextsTr::tr("Check that this computer is connected to a network, then click Regenerate.")};
    case Phase::saveFailed:
        return PairingMessageContent{
            QStringLiteral("exclamationmark.triangle.fill"), Tint::orange,
            PairingTextsTr::tr("Vantorel couldn't save the pairing"),
            PairingTextsTr::tr(
                "Make sure your login keyring is unlocked, then click Regenerate and pair again.")};
    }
    return gettingReady();
}

// Both flags default to false, so a missing session disables both buttons.
LinkButtonStates linkButtonStates(const PairingSession* session) {
    if (session == nullptr) {
        return {};
    }
    switch (session->phase()) {
    case Phase::showingCode:
        // A code phase may have no link; Copy then stays off while Regenerate works.
        return {session->link().has_value(), true};
    case Phase::declined:
    case Phase::expired:
    case Phase::failed:
    case Phase::saveFailed:
        // The offer is over, so there is no link to copy, but a new one can be requested.
        return {false, true};
    case Phase::paired:
    case Phase::preparing:
    case Phase::waitingForApproval:
        // Nothing can be copied or regenerated in these phases, including while an approval is
        // pending.
        break;
    }
    return {};
}

// Addresses keep the caller's order and those after the third are dropped. Hosts a, b, c, d with
// port 8080 give "This computer: a, b, c · port 8080".
QString pairingAddressLine(const std::vector<std::string>& hosts, std::uint16_t port) {
    if (hosts.empty()) {
        return {};
    }
    QStringList shown;
    const std::size_t count = std::min<std::size_t>(hosts.size(), 3);
    for (std::size_t i = 0; i < count; ++i) {
        shown << QString::fromStdString(hosts[i]);
    }
    // One pass: a percent sign inside an address is never read as a placeholder.
    return PairingTextsTr::tr("This computer: %1 · port %2")
        .arg(shown.join(QStringLiteral(", ")), QString::number(port));
}

// The order is the order in which the user acts. The texts are translated on each call, so a list
// fetched earlier keeps its old language.
std::vector<QString> pairingSteps() {
    return {PairingTextsTr::tr("Open Vantorel on your iPhone."),
            PairingTextsTr::tr("Tap Computer, then Scan Pairing Code."),
            PairingTextsTr::tr("Point the camera at this code."),
            PairingTextsTr::tr("Type the 6-digit code from the iPhone into the window that opens here.")};
}

} // namespace vantorel
