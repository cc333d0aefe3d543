#pragma once

#include "protocol/pairing/PairingRequest.h"

#include <QString>

namespace vantorel {

class PendingApproval;

// What the approval window says about a request, apart from the widgets that show it.

// "Allow “name · id” to send scans?" with the phone's own values, unchanged.
QString approvalTitle(const PairingRequest& request);
// The phone's platform and app version.
QString approvalVersionLine(const PairingRequest& request);
// What a screen reader says of the window besides the question: what allowing means, the facts
// shown under it and the warning of a name already paired.
QString approvalDescription(const PendingApproval& approval);

// The line under the code field.
struct CodeStatus {
    enum class Kind { matches, wrongCode, hint };
    Kind kind = Kind::hint;
    QString text;
    // Empty for the hint, which has no symbol.
    QString symbol;
};
CodeStatus codeStatus(const PendingApproval& approval);

// Whether Allow may be pressed: the field holds exactly the phone's code.
bool codeMatches(const PendingApproval& approval);

// "Closes in 0:59": the time left until `deadline`, never below zero. Both in seconds since 1970.
QString timeoutLine(double deadline, double now);

} // namespace vantorel
