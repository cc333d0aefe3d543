#include "app/ui/kit/LogOutcome.h"

#include "app/ui/kit/Translation.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

QString tr(const char* text, int n = -1) {
    return QCoreApplication::translate("LogOutcome", text, nullptr, n);
}

} // namespace

LogOutcome outcome(AckResult result) {
    switch (result) {
    case AckResult::typed:
    case AckResult::duplicate:
        return LogOutcome::typed;
    case AckResult::logged:
        return LogOutcome::notTyped;
    case AckResult::rejected:
        return LogOutcome::rejected;
    }
    return LogOutcome::rejected;
}

QString title(LogOutcome outcome) {
    switch (outcome) {
    case LogOutcome::typed:
        return tr("Typed");
    case LogOutcome::notTyped:
        return tr("Not typed");
    case LogOutcome::rejected:
        return tr("Rejected");
    }
    return {};
}

QString reasonTitle(AckReason reason, const std::optional<LogNote>& note) {
    const std::optional<LogNote::Kind> kind = note ? std::optional(note->kind()) : std::nullopt;
    switch (reason) {
    case AckReason::paused:
        return tr("Paused");
    case AckReason::outputOff:
        return tr("Output turned off");
    case AckReason::noAccessibility:
        return tr("No Accessibility permission");
    case AckReason::secureInput:
        return tr("Password field active");
    case AckReason::blockedApp:
        switch (kind.value_or(LogNote::Kind::blockedList)) {
        case LogNote::Kind::notAllowed:
            return tr("Not on allowed apps");
        case LogNote::Kind::focusElsewhere:
            return tr("Focus in another app");
        case LogNote::Kind::ownApp:
            return tr("Vantorel was in front");
        case LogNote::Kind::appSwitched:
            return tr("Another app came to the front");
        case LogNote::Kind::blockedList:
        case LogNote::Kind::pastedForInputMethod:
        case LogNote::Kind::interrupted:
            return tr("Blocked app");
        }
        return tr("Blocked app");
    case AckReason::tooLong:
        return tr("Too long");
    case AckReason::empty:
        return tr("Empty code");
    case AckReason::invalidCharacters:
        return tr("Characters not allowed");
    case AckReason::deviceDisabled:
        return tr("iPhone turned off");
    case AckReason::cancelled:
        return kind == LogNote::Kind::appSwitched ? tr("Batch stopped") : tr("Cancelled");
    case AckReason::receiverError:
        return tr("Error");
    }
    return {};
}

std::optional<QString> reasonText(const std::optional<AckReason>& reason,
                                  const std::optional<LogNote>& note) {
    if (note && note->kind() == LogNote::Kind::interrupted) {
        return tr("Stopped after %n characters", countArgument(note->after()));
    }
    if (note && note->kind() == LogNote::Kind::pastedForInputMethod) {
        return tr("Pasted (input method)");
    }
    if (!reason) {
        return std::nullopt;
    }
    return reasonTitle(*reason, note);
}

QString resultText(AckResult result, const std::optional<AckReason>& reason,
                   const std::optional<LogNote>& note) {
    const QString outcomeText = title(outcome(result));
    const std::optional<QString> reasonPart = reasonText(reason, note);
    if (!reasonPart) {
        return outcomeText;
    }
    return tr("%1 · %2").arg(outcomeText, *reasonPart);
}

} // namespace vantorel
