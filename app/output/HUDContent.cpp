/*
 * Turns the outcome of a scan into what the heads-up panel shows. forOutcome sorts outcomes into
 * success, silence, a hint or a warning; the warning's wording comes from notTypedMessage, which
 * passes interrupted typing on to stoppedMessage. The countdown and waiting contents are built
 * apart from outcomes and carry no duration, so whoever shows them must also end them.
 */
#include "app/output/HUDContent.h"

#include "app/output/HUDSymbols.h"
#include "app/output/VisibleCode.h"
#include "core/base/KeyCombination.h"
#include "core/base/Unicode.h"

#include <string>

namespace vantorel {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds singleCodeDuration{1200};
constexpr milliseconds noticeDuration{3000};

constexpr std::string_view successSymbol = "checkmark.circle.fill";
constexpr std::string_view warningSymbol = "exclamationmark.triangle.fill";
constexpr std::string_view ownAppSymbol = "cursorarrow.click.2";
constexpr std::string_view countdownSymbol = "keyboard";

constexpr std::string_view clickTheApp = "Click the app you want to type into";

// Codes longer than this many characters are shown as their head, an ellipsis and their tail.
constexpr std::size_t longestShownCode = 40;
// 19 characters, one ellipsis and 20 characters make 40, so a shortened code is as long as the
// longest one shown whole.
constexpr std::size_t shortenedHead = 19;
constexpr std::size_t shortenedTail = 20;

// Counts and cuts by character rather than by byte, so a multi-byte character is never split.
std::string shortened(std::string shown) {
    const std::size_t count = unicode::characterCount(shown);
    if (count <= longestShownCode) {
        return shown;
    }
    const std::string_view text = shown;
    // The byte size of the prefix without the last 20 characters is where the tail starts. With 50
    // characters that prefix holds 30; the result keeps 1 to 19 and 31 to 50. The count is above
    // 40 here, so the subtraction cannot wrap.
    const std::size_t tailStart = unicode::characterPrefix(text, count - shortenedTail).size();
    std::string result(unicode::characterPrefix(text, shortenedHead));
    result += "\u2026";
    result += text.substr(tailStart);
    return result;
}

// Takes views so that literals, names and numbers mix freely. Temporaries such as a std::to_string
// result live until the calling expression ends, which is long enough because the text is copied
// here.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text += part;
    }
    return text;
}

} // namespace

std::optional<HUDContent> HUDContent::forOutcome(const PipelineOutcome& outcome, std::string_view code,
                                                 std::string_view deviceName, bool isBatch,
                                                 std::int64_t batchCount) {
    const ScanDecision& decision = outcome.decision;
    // A duplicate is shown just like a typed scan. The app name falls back from the target to the
    // decision's detail, then to nothing.
    if (decision.result == AckResult::typed || decision.result == AckResult::duplicate) {
        const std::string appName = outcome.targetName.value_or(decision.detail.value_or(""));
        HUDContent content{.style = Style::success, .symbol = std::string(successSymbol)};
        // From the second consecutive batch scan on, a running count replaces the code: a
        // batchCount of 1 shows the code for 1.2 s, while 2 shows "2 done" with a Cancel button
        // for 3 s.
        if (isBatch && batchCount >= 2) {
            content.message = join({"Typing into ", appName, " · ", std::to_string(batchCount), " done"});
            content.duration = noticeDuration;
            content.isCancellable = true;
            return content;
        }
        // The text that was typed wins over the scanned code. Making it visible comes before
        // shortening, so the 40-character limit applies to what the panel really shows.
        std::string shown =
            shortened(visibleCode(outcome.typedText ? std::string_view(*outcome.typedText) : code));
        content.message = join({shown, " → ", appName});
        content.duration = singleCodeDuration;
        content.code = std::move(shown);
        return content;
    }
    // Neither a success nor a stated reason: there is nothing to tell the user.
    if (!decision.reason) {
        return std::nullopt;
    }
    const auto noteKind = outcome.note ? std::optional(outcome.note->kind()) : std::nullopt;
    // A cancellation stays silent without a note or when the app was switched. One with an
    // interrupted note goes on to the warning, because part of the code was typed and the user
    // must learn how much.
    if (*decision.reason == AckReason::cancelled && (!noteKind || noteKind == LogNote::Kind::appSwitched)) {
        return std::nullopt;
    }
    // Checked ahead of the general warning, so whatever the reason, the user gets a hint on what
    // to do instead of an error.
    if (noteKind == LogNote::Kind::ownApp) {
        return HUDContent{.style = Style::info,
                          .symbol = std::string(ownAppSymbol),
                          .message = std::string(clickTheApp),
                          .duration = noticeDuration};
    }
    return HUDContent{
        .style = Style::warning,
        .symbol = std::string(warningSymbol),
        .message = notTypedMessage(*decision.reason, outcome.note, outcome.targetName, deviceName, isBatch),
        .duration = noticeDuration};
}

// The seconds go both into the sentence and into `countdown`, so each tick needs a fresh content
// to keep the two in step.
HUDContent HUDContent::typingCountdown(std::string_view targetName, std::int64_t seconds) {
    return HUDContent{.style = Style::info,
                      .symbol = std::string(countdownSymbol),
                      .message = join({"Typing into ", targetName, " in ", std::to_string(seconds), " s"}),
                      .isCancellable = true,
                      .countdown = seconds};
}

HUDContent HUDContent::waitingForFrontmost() {
    return HUDContent{.style = Style::info,
                      .symbol = std::string(HUDSymbols::waiting),
                      .message = "Waiting for the app in front to respond"};
}

std::string HUDContent::notTypedMessage(AckReason reason, const std::optional<LogNote>& note,
                                        const std::optional<std::string>& targetName,
                                        std::string_view deviceName, bool isBatch) {
    // These three notes outrank the reason: each means that some of the scan may already be in the
    // app, which a plain "Not typed" for the reason would hide.
    if (note && note->kind() == LogNote::Kind::interrupted) {
        return stoppedMessage(reason, note->after());
    }
    if (note && note->kind() == LogNote::Kind::receiverStopped) {
        return "Not typed — Vantorel stopped while typing this scan, so part of it may have been typed; "
               "check and scan again";
    }
    if (note && note->kind() == LogNote::Kind::desktopStopped) {
        return "Not typed — the desktop stopped typing this scan, so part of it may have been typed; "
               "check and scan again";
    }
    // Views either the caller's string or a literal, and both outlast this call.
    const std::string_view app =
        targetName ? std::string_view(*targetName) : std::string_view("the app in front");
    // Every listed reason returns its own sentence except blockedApp, which leaves the switch
    // because only the note tells why the app was blocked. There is no default, so a compiler can
    // warn when a reason is added.
    switch (reason) {
    case AckReason::paused:
        return "Not typed — Vantorel is paused (" + pauseHotKey.text() + ")";
    case AckReason::outputOff:
        return "Not typed — typing is turned off";
    case AckReason::noAccessibility:
        return "Not typed — typing into other apps isn't available";
    case AckReason::secureInput:
        return "Not typed — a password field is active";
    case AckReason::tooLong:
        return "Not typed — the code is too long";
    case AckReason::empty:
        return "Not typed — the code is empty";
    case AckReason::invalidCharacters:
        return "Not typed — the code has characters other than printable ASCII";
    case AckReason::deviceDisabled:
        return join({"Not typed — ", deviceName, " is turned off in Vantorel"});
    case AckReason::cancelled:
        return "Cancelled — nothing more was typed";
    case AckReason::receiverError:
        return "Not typed — Vantorel couldn't handle this scan";
    case AckReason::blockedApp:
        break;
    }
    // A blocked app without a note is treated as blockedList and ends at the Safety settings
    // sentence below.
    switch (note ? note->kind() : LogNote::Kind::blockedList) {
    case LogNote::Kind::notAllowed:
        return join({"Not typed — ", app, " isn't on your list of apps to type into"});
    case LogNote::Kind::focusElsewhere:
        return join({"Not typed — ", app, " has the keyboard focus"});
    case LogNote::Kind::ownApp:
        return std::string(clickTheApp);
    case LogNote::Kind::appSwitched:
        return join({isBatch ? "Batch stopped — " : "Not typed — ", app, " came to the front"});
    // The first three have already returned above; they are listed to keep the switch complete.
    // The other two share the closing sentence.
    case LogNote::Kind::receiverStopped:
    case LogNote::Kind::desktopStopped:
    case LogNote::Kind::interrupted:
    case LogNote::Kind::pastedForInputMethod:
    case LogNote::Kind::blockedList:
        break;
    }
    return join({"Not typed — ", app, " is blocked in Safety settings"});
}

std::string HUDContent::stoppedMessage(AckReason reason, std::int64_t count) {
    // This wording stands for every reason the switch does not name, blockedApp among them.
    std::string_view why = "another app came to the front";
    switch (reason) {
    case AckReason::paused:
        why = "Vantorel was paused";
        break;
    case AckReason::secureInput:
        why = "a password field became active";
        break;
    case AckReason::deviceDisabled:
        why = "the iPhone was turned off";
        break;
    case AckReason::cancelled:
        why = "cancelled";
        break;
    default:
        break;
    }
    // Plain text without Qt's plural forms: the count picks the English noun here.
    const std::string_view noun = count == 1 ? " character — " : " characters — ";
    // A count of 1 gives "Stopped after 1 character — cancelled"; 0 takes the plural, as in "0
    // characters".
    return join({"Stopped after ", std::to_string(count), noun, why});
}

} // namespace vantorel
