/*
 * Checks what HUDContent builds from a pipeline outcome, and how visibleCode spells out characters
 * that would not show on screen. Most tests make a PipelineOutcome with outcome(), pass it to
 * HUDContent::forOutcome() with the raw code, a device name, a batch flag and a batch count, and
 * compare either the whole content or, through messageFor(), just its message. An empty optional
 * from forOutcome() means that nothing is shown, and several tests rely on that answer. The tests
 * share no state, so they can run in any order.
 */
#include "app/output/HUDContent.h"
#include "app/output/HUDSymbols.h"
#include "app/output/VisibleCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// Leaves the decision's detail empty and does not set typedText; a test that needs either one
// assigns it on the returned value.
PipelineOutcome outcome(AckResult result, std::optional<AckReason> reason = std::nullopt,
                        std::optional<std::string> targetName = std::nullopt,
                        std::optional<LogNote> note = std::nullopt) {
    return PipelineOutcome{
        .decision = {result, reason, std::nullopt}, .targetName = targetName, .note = note};
}

// A batch is asked about at its first code, count 1, and a single scan at count 0. The result is
// nullopt when there is no content at all, so a silent outcome can be told from one with a
// message.
std::optional<std::string> messageFor(const PipelineOutcome& outcome, bool isBatch = false) {
    std::optional<HUDContent> content =
        HUDContent::forOutcome(outcome, "123", "Pixel", isBatch, isBatch ? 1 : 0);
    return content ? std::optional(content->message) : std::nullopt;
}

TEST(HUDContentTest, TypedCodeAndBatchProgress) {
    // typedText is set and differs from the raw code passed below, so a match proves that what was
    // typed is shown and not what was scanned.
    PipelineOutcome typed = outcome(AckResult::typed, std::nullopt, "Editor");
    typed.typedText = "4006381333931";
    EXPECT_EQ(HUDContent::forOutcome(typed, "raw", "Pixel", false, 0),
              (HUDContent{.style = HUDContent::Style::success,
                          .symbol = "checkmark.circle.fill",
                          .message = "4006381333931 → Editor",
                          .duration = 1200ms,
                          .code = "4006381333931"}));
    // A duplicate looks like a typed scan; the first of a batch shows its code too.
    EXPECT_EQ(HUDContent::forOutcome(typed, "raw", "Pixel", true, 1)->message, "4006381333931 → Editor");
    // With no typedText and no target name, the code comes from the raw argument and the name
    // after the arrow from the decision's detail. The tab in the code turns into its visible
    // symbol on the way.
    PipelineOutcome duplicate = outcome(AckResult::duplicate);
    duplicate.decision.detail = "Sheet";
    EXPECT_EQ(HUDContent::forOutcome(duplicate, "a\tb", "Pixel", false, 0)->message, "a\u2409b → Sheet");

    // From the second code on, a batch shows progress in place of the code, stays 3000 ms and not
    // 1200, and can be cancelled. Comparing the whole value also requires the code, unnamed here,
    // to be left at its default.
    EXPECT_EQ(HUDContent::forOutcome(typed, "raw", "Pixel", true, 2),
              (HUDContent{.style = HUDContent::Style::success,
                          .symbol = "checkmark.circle.fill",
                          .message = "Typing into Editor · 2 done",
                          .duration = 3000ms,
                          .isCancellable = true}));
}

TEST(HUDContentTest, LongCodesAreShortenedByVisibleCharacters) {
    // Forty characters is the longest code shown whole; one more and the middle is cut out.
    const std::string forty(40, '7');
    EXPECT_EQ(HUDContent::forOutcome(outcome(AckResult::typed), forty, "", false, 0)->code, forty);

    // The é takes two bytes in UTF-8, so this is 41 characters but 42 bytes once the loop has
    // added 40 letters.
    std::string fortyOne = "é";
    for (int i = 1; i < 41; ++i) {
        fortyOne += static_cast<char>('A' + i % 26);
    }
    const std::optional<HUDContent> content =
        HUDContent::forOutcome(outcome(AckResult::typed), fortyOne, "", false, 0);
    // The first 20 bytes hold only 19 characters because of the é. With the ellipsis and the last
    // 20 letters that makes 40, so a shortened code is as long as the longest one shown whole.
    EXPECT_EQ(content->code, fortyOne.substr(0, 20) + "…" + fortyOne.substr(fortyOne.size() - 20));

    // Eight zero-width spaces are short as bytes go, but each shows as eight characters.
    std::string hidden;
    for (int i = 0; i < 8; ++i) {
        hidden += "\u200B";
    }
    // The cut is made after the escaping: 8 times 8 is 64 visible characters, of which the first
    // 19 and the last 20 remain around the ellipsis. It can therefore fall inside an escape, as it
    // does in the third one and the sixth.
    EXPECT_EQ(HUDContent::forOutcome(outcome(AckResult::typed), hidden, "", false, 0)->code,
              "⟨U+200B⟩⟨U+200B⟩⟨U+…00B⟩⟨U+200B⟩⟨U+200B⟩");
}

TEST(HUDContentTest, WhatIsNotShown) {
    // Without a reason there is nothing to explain, so neither a logged nor a rejected outcome
    // shows anything.
    EXPECT_EQ(messageFor(outcome(AckResult::logged)), std::nullopt);
    EXPECT_EQ(messageFor(outcome(AckResult::rejected)), std::nullopt);
    // A cancellation stays silent with no note or with appSwitched. The warning table below has
    // the notes that do make it visible, focusElsewhere and interrupted.
    EXPECT_EQ(messageFor(outcome(AckResult::logged, AckReason::cancelled, "Editor")), std::nullopt);
    EXPECT_EQ(messageFor(outcome(AckResult::logged, AckReason::cancelled, "Editor", LogNote::appSwitched())),
              std::nullopt);
}

TEST(HUDContentTest, OwnAppInFrontIsAHint) {
    // The reason is blockedApp, as in several warnings below, but the ownApp note turns it into an
    // info hint that leaves out the target's name.
    EXPECT_EQ(HUDContent::forOutcome(
                  outcome(AckResult::logged, AckReason::blockedApp, "Vantorel", LogNote::ownApp()), "1",
                  "Pixel", false, 0),
              (HUDContent{.style = HUDContent::Style::info,
                          .symbol = "cursorarrow.click.2",
                          .message = "Click the app you want to type into",
                          .duration = 3000ms}));
}

TEST(HUDContentTest, EveryWarningText) {
    struct Case {
        AckReason reason;
        // The note can change the wording for the same reason: blockedApp reads differently with
        // notAllowed, focusElsewhere, appSwitched or interrupted, while pastedForInputMethod and
        // blockedList leave the plain text.
        std::optional<LogNote> note;
        // When empty, the message speaks of "the app in front" where the name would stand.
        std::optional<std::string> target;
        // Decides between "Batch stopped" and "Not typed" for appSwitched; an interrupted run
        // reads "Stopped after" even in a batch.
        bool isBatch;
        std::string message;
    };
    // For interrupted(n) the count picks singular or plural, so 1 gives "1 character" and 0 gives
    // "0 characters", and the reason supplies the words after the dash.
    const Case cases[] = {
        {AckReason::paused, {}, {}, false, "Not typed — Vantorel is paused (Ctrl+Alt+Super+P)"},
        {AckReason::outputOff, {}, {}, false, "Not typed — typing is turned off"},
        {AckReason::noAccessibility, {}, {}, false, "Not typed — typing into other apps isn't available"},
        {AckReason::secureInput, {}, {}, false, "Not typed — a password field is active"},
        {AckReason::tooLong, {}, {}, false, "Not typed — the code is too long"},
        {AckReason::empty, {}, {}, false, "Not typed — the code is empty"},
        {AckReason::invalidCharacters,
         {},
         {},
         false,
         "Not typed — the code has characters other than printable ASCII"},
        {AckReason::deviceDisabled, {}, {}, false, "Not typed — Pixel is turned off in Vantorel"},
        {AckReason::cancelled, LogNote::focusElsewhere(), {}, false, "Cancelled — nothing more was typed"},
        {AckReason::receiverError, {}, {}, false, "Not typed — Vantorel couldn't handle this scan"},
        {AckReason::blockedApp, {}, "Term", false, "Not typed — Term is blocked in Safety settings"},
        {AckReason::blockedApp, {}, {}, false, "Not typed — the app in front is blocked in Safety settings"},
        {AckReason::blockedApp, LogNote::pastedForInputMethod(), "Term", false,
         "Not typed — Term is blocked in Safety settings"},
        {AckReason::blockedApp, LogNote::blockedList(), "Term", false,
         "Not typed — Term is blocked in Safety settings"},
        {AckReason::blockedApp, LogNote::notAllowed(), "Mail", false,
         "Not typed — Mail isn't on your list of apps to type into"},
        {AckReason::blockedApp, LogNote::focusElsewhere(), "Dock", false,
         "Not typed — Dock has the keyboard focus"},
        {AckReason::blockedApp,
         LogNote::focusElsewhere(),
         {},
         false,
         "Not typed — the app in front has the keyboard focus"},
        {AckReason::blockedApp, LogNote::appSwitched(), "Mail", true,
         "Batch stopped — Mail came to the front"},
        {AckReason::blockedApp, LogNote::appSwitched(), "Mail", false, "Not typed — Mail came to the front"},
        {AckReason::paused, LogNote::interrupted(3), "Mail", false,
         "Stopped after 3 characters — Vantorel was paused"},
        {AckReason::secureInput, LogNote::interrupted(1), "Mail", false,
         "Stopped after 1 character — a password field became active"},
        {AckReason::deviceDisabled, LogNote::interrupted(4), "Mail", false,
         "Stopped after 4 characters — the iPhone was turned off"},
        {AckReason::cancelled, LogNote::interrupted(0), "Mail", false,
         "Stopped after 0 characters — cancelled"},
        {AckReason::blockedApp, LogNote::interrupted(5), "Mail", true,
         "Stopped after 5 characters — another app came to the front"},
    };
    for (const Case& c : cases) {
        std::optional<HUDContent> content = HUDContent::forOutcome(
            outcome(AckResult::logged, c.reason, c.target, c.note), "123", "Pixel", c.isBatch, 0);
        // Must be an ASSERT, because the lines below dereference the optional. It ends the whole
        // test at the first row without content, and the expected message tells which row that
        // was.
        ASSERT_TRUE(content) << c.message;
        EXPECT_EQ(content->message, c.message);
        EXPECT_EQ(content->style, HUDContent::Style::warning);
        EXPECT_EQ(content->symbol, "exclamationmark.triangle.fill");
        EXPECT_EQ(content->duration, 3000ms);
        EXPECT_FALSE(content->isCancellable);
        // The scanned "123" must not appear as the code of a warning.
        EXPECT_EQ(content->code, std::nullopt);
    }
    // Rejections read the same way.
    EXPECT_EQ(messageFor(outcome(AckResult::rejected, AckReason::tooLong)),
              "Not typed — the code is too long");
}

TEST(HUDContentTest, Countdown) {
    // The seconds are expected twice, in the text and in the countdown field, so both must follow
    // the same argument.
    EXPECT_EQ(HUDContent::typingCountdown("Editor", 3), (HUDContent{.style = HUDContent::Style::info,
                                                                    .symbol = "keyboard",
                                                                    .message = "Typing into Editor in 3 s",
                                                                    .isCancellable = true,
                                                                    .countdown = 3}));
    // Stays until the scan's wait ends, which takes it off; a wait is a clock, not the keyboard
    // of a countdown.
    EXPECT_EQ(HUDContent::waitingForFrontmost(),
              (HUDContent{.style = HUDContent::Style::info,
                          .symbol = "clock",
                          .message = "Waiting for the app in front to respond"}));
}

// The panel ships only the symbols of the table: whatever the builders show comes from it.
TEST(HUDContentTest, EveryOutcomeShowsASymbolOfTheTable) {
    const auto inTable = [](const std::string& symbol) {
        return std::find(HUDSymbols::all.begin(), HUDSymbols::all.end(), symbol) != HUDSymbols::all.end();
    };
    // A new kind of note has to be added here by hand; results and reasons are counted from their
    // name tables instead.
    const std::optional<LogNote> notes[] = {std::nullopt,
                                            LogNote::interrupted(2),
                                            LogNote::pastedForInputMethod(),
                                            LogNote::blockedList(),
                                            LogNote::notAllowed(),
                                            LogNote::focusElsewhere(),
                                            LogNote::ownApp(),
                                            LogNote::appSwitched(),
                                            LogNote::receiverStopped(),
                                            LogNote::desktopStopped()};
    // The casts below need the enum values to run from 0 without gaps, in step with the names.
    for (std::size_t result = 0; result < RawValues<AckResult>::names.size(); ++result) {
        // Runs one step past the last reason on purpose: that extra index stands for no reason at
        // all.
        for (std::size_t reason = 0; reason <= RawValues<AckReason>::names.size(); ++reason) {
            for (const std::optional<LogNote>& note : notes) {
                for (const bool isBatch : {false, true}) {
                    PipelineOutcome shown = outcome(static_cast<AckResult>(result),
                                                    reason < RawValues<AckReason>::names.size()
                                                        ? std::optional(static_cast<AckReason>(reason))
                                                        : std::nullopt,
                                                    "Editor", note);
                    shown.typedText = "1";
                    // Combinations that show nothing are skipped, as they have no symbol to look
                    // up.
                    if (const std::optional<HUDContent> content =
                            HUDContent::forOutcome(shown, "1", "Pixel", isBatch, isBatch ? 1 : 0)) {
                        EXPECT_TRUE(inTable(content->symbol)) << content->symbol;
                    }
                }
            }
        }
    }
    // These two contents do not come from forOutcome(), so the loops above cannot reach them.
    EXPECT_TRUE(inTable(HUDContent::typingCountdown("Editor", 3).symbol));
    EXPECT_TRUE(inTable(HUDContent::waitingForFrontmost().symbol));
}

TEST(VisibleCodeTest, MakesInvisibleScalarsVisible) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Controls below 0x20 become U+2400 plus their value, so a tab, 0x09, gives U+2409; 0x7F gives
    // U+2421. Other invisible scalars are written as hex with at least four digits, while spaces,
    // accents, emoji and foreign digits pass unchanged. The row with a NUL gives its length, since
    // a plain literal would end there.
    const Case cases[] = {
        {"", ""},
        {"Grüße 😀 ٣", "Grüße 😀 ٣"},
        {std::string("a\0b", 3), "a\u2400b"},
        {"\t\r\n\x1F", "\u2409\u240D\u240A\u241F"},
        {"\x7F", "\u2421"},
        {"\u0085", "⟨U+0085⟩"},               // other control
        {"\u2028\u2029", "⟨U+2028⟩⟨U+2029⟩"}, // line and paragraph separators
        {"\u200B\u00AD", "⟨U+200B⟩⟨U+00AD⟩"}, // format
        {"\uE000", "⟨U+E000⟩"},               // private use
        {"\U0010FFFD", "⟨U+10FFFD⟩"},         // private use, more than four digits
        {"\u0378", "⟨U+0378⟩"},               // unassigned
        {"\uFDD0\uFFFF", "⟨U+FDD0⟩⟨U+FFFF⟩"}, // noncharacters
        {"\u115F", "⟨U+115F⟩"},               // default-ignorable letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleCode(c.text), c.shown) << c.shown;
    }
}

} // namespace
} // namespace vantorel
