/*
 * Turns a pairing request and the state of its approval into the strings and the code status to be
 * shown, without touching a widget or changing the approval. codeStatus() relies on codeMatches(),
 * the same test that enables Allow in the view, so the status line and the button agree.
 */
#include "app/ui/approval/ApprovalTexts.h"

#include "app/devices/PendingApproval.h"
#include "app/ui/kit/CountdownText.h"
#include "app/ui/kit/DeviceTexts.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace vantorel {
namespace {

// Gives these free functions a tr() in the ApprovalView translation context, shared with the
// widget class of that name.
struct ApprovalTextsTr {
    Q_DECLARE_TR_FUNCTIONS(ApprovalView)
};

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Both values go into one arg() call, which replaces the markers in a single pass. With chained
// calls, a device name containing "%2" would itself be filled in.
QString approvalTitle(const PairingRequest& request) {
    return ApprovalTextsTr::tr("Allow “%1 · %2” to send scans?")
        .arg(fromUtf8(request.deviceName), fromUtf8(request.shortId));
}

QString approvalVersionLine(const PairingRequest& request) {
    return ApprovalTextsTr::tr("%1 · Vantorel %2")
        .arg(fromUtf8(request.platform), fromUtf8(request.appVersion));
}

QString approvalDescription(const PendingApproval& approval) {
    const PairingRequest& request = approval.request();
    QStringList parts{
        ApprovalTextsTr::tr("Scans from this iPhone will be typed on this computer."),
        ApprovalTextsTr::tr("Device ID %1.").arg(groupedInFours(request.deviceId)),
        ApprovalTextsTr::tr("Address %1.").arg(fromUtf8(request.host)),
        ApprovalTextsTr::tr("Version %1.").arg(approvalVersionLine(request)),
    };
    if (approval.duplicateName()) {
        parts << ApprovalTextsTr::tr("A device with this name is already paired.");
    }
    return parts.join(QLatin1Char(' '));
}

bool codeMatches(const PendingApproval& approval) {
    // A malformed code from the phone must not "match" an empty or partial field.
    return approval.typedCode().size() == PendingApproval::codeLength &&
           approval.typedCode() == approval.request().verificationCode;
}

// The match is tested first, so a right code entered after a wrong one shows as matching although
// wrongAttempts() is still above zero.
CodeStatus codeStatus(const PendingApproval& approval) {
    if (codeMatches(approval)) {
        return {CodeStatus::Kind::matches, ApprovalTextsTr::tr("The code matches"),
                QStringLiteral("checkmark.circle.fill")};
    }
    if (approval.wrongAttempts() > 0) {
        // The clamp keeps the count from going negative; %n takes the number and selects the
        // plural form in translations.
        const int left = std::max(0, PendingApproval::maxWrongAttempts - approval.wrongAttempts());
        return {CodeStatus::Kind::wrongCode, ApprovalTextsTr::tr("Wrong code — %n tries left", nullptr, left),
                QStringLiteral("xmark.circle.fill")};
    }
    return {CodeStatus::Kind::hint, ApprovalTextsTr::tr("Only allow an iPhone you recognise."), QString()};
}

// With a deadline of 1000 and now at 941, 59 seconds are formatted; at 1003 the difference of -3
// becomes 0.
QString timeoutLine(double deadline, double now) {
    return ApprovalTextsTr::tr("Closes in %1").arg(countdownText(std::max(0.0, deadline - now)));
}

} // namespace vantorel
