#pragma once

#include "app/output/LogNote.h"
#include "protocol/wire/WireTypes.h"

#include <QString>

#include <optional>

namespace vantorel {

// The three-way outcome the user sees for a handled scan. A duplicate counts as typed
// everywhere: the first decision stands and that one was typed.
enum class LogOutcome { typed, notTyped, rejected };

LogOutcome outcome(AckResult result);

QString title(LogOutcome outcome);
// The reason's text; the note picks the wording where one reason has several causes.
QString reasonTitle(AckReason reason, const std::optional<LogNote>& note);
// What stopped or changed the output, if anything; a note speaks even without a reason.
std::optional<QString> reasonText(const std::optional<AckReason>& reason, const std::optional<LogNote>& note);
// The outcome, then " · " and the reason when there is one.
QString resultText(AckResult result, const std::optional<AckReason>& reason,
                   const std::optional<LogNote>& note);

// The same texts for any log record with `result`, `reason` and `note`.
template <typename Entry> std::optional<QString> reasonText(const Entry& entry) {
    return reasonText(entry.reason, entry.note);
}
template <typename Entry> QString resultText(const Entry& entry) {
    return resultText(entry.result, entry.reason, entry.note);
}

} // namespace vantorel
