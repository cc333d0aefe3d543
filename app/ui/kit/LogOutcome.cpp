/*
 * Turns the answer to a scan into the words a log shows for it. A full line is built in
 * resultText: outcome folds the four results into three, title names that one, and reasonText adds
 * what stopped or changed the typing, if there is something to tell. The note is asked before the
 * reason, and reasonTitle is reached only when the note has no text of its own. No state is kept
 * here, so the same arguments give the same text for as long as the language stays the same.
 */
#include "app/ui/kit/LogOutcome.h"

#include "app/ui/kit/Translation.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

struct LogOutcomeTexts {
    // The macro gives the struct a static tr() whose translation context is "LogOutcome".
    // Translations are looked up under that name, so changing it would detach the texts in this
    // namespace from their entries.
    Q_DECLARE_TR_FUNCTIONS(LogOutcome)
};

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
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new result isn't handled.
    return LogOutcome::rejected;
}

QString title(LogOutcome outcome) {
    switch (outcome) {
    case LogOutcome::typed:
        return LogOutcomeTexts::tr("Typed");
    case LogOutcome::notTyped:
        return LogOutcomeTexts::tr("Not typed");
    case LogOutcome::rejected:
        return LogOutcomeTexts::tr("Rejected");
    }
    return {};
}

QString reasonTitle(AckReason reason, const std::optional<LogNote>& note) {
    const std::optional<LogNote::Kind> kind = note ? std::optional(note->kind()) : std::nullopt;
    switch (reason) {
    case AckReason::paused:
        return LogOutcomeTexts::tr("Paused");
    case AckReason::outputOff:
        return LogOutcomeTexts::tr("Output turned off");
    case AckReason::noAccessibility:
        return LogOutcomeTexts::tr("Typing not available");
    case AckReason::secureInput:
        return LogOutcomeTexts::tr("Password field active");
    case AckReason::blockedApp:
        // A blocked app without a note is read as blockedList, which gives "Blocked app".
        switch (kind.value_or(LogNote::Kind::blockedList)) {
        case LogNote::Kind::notAllowed:
            return LogOutcomeTexts::tr("Not on allowed apps");
        case LogNote::Kind::focusElsewhere:
            return LogOutcomeTexts::tr("Focus in another app");
        case LogNote::Kind::ownApp:
            return LogOutcomeTexts::tr("Vantorel was in front");
        case LogNote::Kind::appSwitched:
            return LogOutcomeTexts::tr("Another app came to the front");
        // These kinds don't say why an app was blocked, so they share the general wording.
        case LogNote::Kind::blockedList:
        case LogNote::Kind::pastedForInputMethod:
        case LogNote::Kind::interrupted:
        case LogNote::Kind::receiverStopped:
        case LogNote::Kind::desktopStopped:
            return LogOutcomeTexts::tr("Blocked app");
        }
        return LogOutcomeTexts::tr("Blocked app");
    case AckReason::tooLong:
        return LogOutcomeTexts::tr("Too long");
    case AckReason::empty:
        return LogOutcomeTexts::tr("Empty code");
    case AckReason::invalidCharacters:
        return LogOutcomeTexts::tr("Characters not allowed");
    case AckReason::deviceDisabled:
        return LogOutcomeTexts::tr("iPhone turned off");
    case AckReason::cancelled:
        // An empty optional never equals a kind, so a cancelled scan without a note reads
        // "Cancelled".
        return kind == LogNote::Kind::appSwitched ? LogOutcomeTexts::tr("Batch stopped")
                                                  : LogOutcomeTexts::tr("Cancelled");
    case AckReason::receiverError:
        return LogOutcomeTexts::tr("Error");
    }
    return {};
}

std::optional<QString> reasonText(const std::optional<AckReason>& reason,
                                  const std::optional<LogNote>& note) {
    // This note and the next three win over the reason: interrupted together with blockedApp tells
    // how many characters were typed, not "Blocked app".
    if (note && note->kind() == LogNote::Kind::interrupted) {
        return LogOutcomeTexts::tr("Stopped after %n characters", nullptr, countArgument(note->after()));
    }
    if (note && note->kind() == LogNote::Kind::pastedForInputMethod) {
        return LogOutcomeTexts::tr("Pasted (input method)");
    }
    if (note && note->kind() == LogNote::Kind::receiverStopped) {
        return LogOutcomeTexts::tr("May be partly typed — Vantorel stopped while typing it");
    }
    if (note && note->kind() == LogNote::Kind::desktopStopped) {
        return LogOutcomeTexts::tr("May be partly typed — the desktop stopped typing it");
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
    // A duplicate with no reason but a pastedForInputMethod note gives "Typed · Pasted (input
    // method)". Both parts go into one arg call, so a "%2" inside the first would not be replaced.
    return LogOutcomeTexts::tr("%1 · %2").arg(outcomeText, *reasonPart);
}

} // namespace vantorel
