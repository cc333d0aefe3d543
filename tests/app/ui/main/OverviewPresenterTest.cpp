/*
 * Checks the rules that turn the app's state into the overview page, without building a widget:
 * the sections and their order, the state card's button or hint, its badge and the input method
 * note. planOverview() answers all but the badge from one OverviewFacts, and the other tests call
 * the single functions for the edge cases. The helpers fill in everyday values, so that a case
 * names only what matters to it.
 */
#include "app/ui/main/OverviewPresenter.h"
#include "app/ui/kit/OverviewStateTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

using Section = OverviewSection;

// The day is fixed because no test here looks at it.
DailyTotals totals(std::int64_t typed, std::int64_t notTyped = 0, std::int64_t rejected = 0) {
    DailyTotals today;
    today.day = "2026-03-14";
    today.typed = typed;
    today.notTyped = notTyped;
    today.rejected = rejected;
    return today;
}

// A paired phone, 4 scans typed and 1 not typed today, and a log with entries: all sections have
// something to show, so only `state` differs between the cases built on it.
OverviewFacts paired(OverviewState state) {
    OverviewFacts facts;
    facts.state = state;
    facts.hasDevices = true;
    facts.today = totals(4, 1, 0);
    facts.logIsEmpty = false;
    return facts;
}

// Vectors compare element by element, so the order is part of the check, not just which sections
// are there.
const std::vector<Section> pairedSections{Section::stateCard, Section::today, Section::connectedDevices,
                                          Section::output, Section::recentScans};

// `hasHint` asks only whether a hint is there; its wording is left to another test.
struct PlanCase {
    std::string name;
    OverviewFacts facts;
    std::vector<Section> sections;
    StateCommand command;
    QString label;
    bool prominent;
    bool hasHint;
};

TEST(OverviewPresenterTest, SectionsAndActionFollowTheState) {
    OverviewFacts firstRun; // nothing paired, nothing scanned
    OverviewFacts accessibility = paired(OverviewState::accessibilityNeeded);
    // No phones but a failed receiver: the sections stay those of the first run, while the button
    // restarts instead of pairing. So the state picks the button, and the phones and scans pick
    // the sections.
    OverviewFacts brokenFirstRun;
    brokenFirstRun.state = OverviewState::receiverError;

    const std::vector<PlanCase> cases{
        {"first run",
         firstRun,
         {Section::stateCard, Section::howItWorks, Section::output},
         StateCommand::presentPairing,
         "Pair iPhone…",
         true,
         false},
        {"paused", paired(OverviewState::paused), pairedSections, StateCommand::togglePause, "Resume", true,
         false},
        {"waiting", paired(OverviewState::waiting), pairedSections, StateCommand::togglePause, "Pause", false,
         false},
        {"ready", paired(OverviewState::ready), pairedSections, StateCommand::togglePause, "Pause", false,
         false},
        // Linux has no settings page to send the user to: a hint instead of a button.
        {"accessibility needed", accessibility, pairedSections, StateCommand::none, "", false, true},
        {"receiver error",
         brokenFirstRun,
         {Section::stateCard, Section::howItWorks, Section::output},
         StateCommand::restartReceiver,
         "Restart Receiver",
         true,
         false},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OverviewPlan plan = planOverview(c.facts);
        EXPECT_EQ(plan.sections, c.sections);
        EXPECT_EQ(plan.action.command, c.command);
        EXPECT_EQ(plan.action.label, c.label);
        EXPECT_EQ(plan.action.prominent, c.prominent);
        EXPECT_EQ(!plan.action.hint.isEmpty(), c.hasHint);
        // None of these facts sets an input source, so no note may appear.
        EXPECT_FALSE(plan.inputMethodNote);
    }
}

TEST(OverviewPresenterTest, PauseCarriesTheShortcutInItsHelp) {
    EXPECT_EQ(stateAction(OverviewState::ready).help, "Pause typing (Ctrl+Alt+Super+P)");
    EXPECT_EQ(stateAction(OverviewState::ready).symbol, "pause.fill");
    EXPECT_EQ(stateAction(OverviewState::paused).symbol, "play.fill");
    // A state without a button must have a hint, or the card would leave the user with nothing to
    // do.
    EXPECT_TRUE(stateAction(OverviewState::localNetworkBlocked).label.isEmpty());
    EXPECT_FALSE(stateAction(OverviewState::localNetworkBlocked).hint.isEmpty());
}

// A card without a button reads as title, message, then what to do: the hint adds to the
// message and never says it again.
TEST(OverviewPresenterTest, TheHintDoesNotRepeatTheMessage) {
    const QString message = overviewMessage(OverviewState::accessibilityNeeded, 0);
    const QString hint = stateAction(OverviewState::accessibilityNeeded).hint;
    ASSERT_FALSE(hint.isEmpty());
    // Counts the phrase over both texts as they are read together: 0 would mean that neither says
    // it, 2 that the hint repeats the message.
    EXPECT_EQ((message + QLatin1Char(' ') + hint).count(QStringLiteral("needs an X11 session")), 1)
        << message.toStdString() << " / " << hint.toStdString();
}

// On Wayland typing is the desktop's to grant: the card offers to ask while it can be asked,
// and says what to do while it asks or where it cannot. While the desktop is awaited nothing
// is wrong yet: its badge is a wait, as for a phone, not a warning.
TEST(OverviewPresenterTest, OnWaylandTheCardAsksTheDesktop) {
    using State = TypingAccess::State;
    struct Case {
        State state;
        StateCommand command;
        QString label;
        OverviewBadge badge;
    };
    const OverviewBadge warning{"exclamationmark.triangle.fill", Tint::orange, false};
    const OverviewBadge wait{"clock", Tint::secondary, true};
    // The first three states can be asked and get a button; the other three get an empty label and
    // a hint instead. `unavailable` has no button, like the two waits, but it keeps the warning
    // badge because there is no answer to wait for.
    const Case cases[] = {
        {State::notAsked, StateCommand::requestTyping, "Allow Typing…", warning},
        {State::refused, StateCommand::requestTyping, "Ask Again…", warning},
        {State::ended, StateCommand::requestTyping, "Ask Again…", warning},
        {State::asking, StateCommand::none, "", wait},
        {State::waitingForDesktop, StateCommand::none, "", wait},
        {State::unavailable, StateCommand::none, "", warning},
    };
    for (const Case& c : cases) {
        // Cast to a number so that it can be printed; a failing trace shows the state's value, not
        // its name.
        SCOPED_TRACE(static_cast<int>(c.state));
        const TypingAccess access{TypingAccess::Route::portal, c.state, true};
        const StateAction action = stateAction(OverviewState::accessibilityNeeded, access);
        EXPECT_EQ(action.command, c.command);
        EXPECT_EQ(action.label, c.label);
        // Button and hint exclude each other. For `notAsked` there is a command, so the hint must
        // be empty and both sides are true; for `asking` there is none, so both are false.
        EXPECT_EQ(action.hint.isEmpty(), c.command != StateCommand::none);
        EXPECT_EQ(overviewBadge(OverviewState::accessibilityNeeded, access), c.badge);
    }
    // Leaving out the access argument gives the X11 case, which has the same warning badge but no
    // button.
    EXPECT_EQ(overviewBadge(OverviewState::accessibilityNeeded), warning) << "X11 without XTEST";
    EXPECT_EQ(stateAction(OverviewState::accessibilityNeeded).command, StateCommand::none)
        << "on X11 nobody can be asked";
    // Once typing is granted and the state is ready, the portal no longer matters and the card has
    // its usual pause button.
    EXPECT_EQ(stateAction(OverviewState::ready, {TypingAccess::Route::portal, State::granted, true}).command,
              StateCommand::togglePause);
}

TEST(OverviewPresenterTest, WithoutDevicesTodayAndRecentScansNeedSomethingToShow) {
    struct Case {
        std::string name;
        DailyTotals today;
        bool logIsEmpty;
        std::vector<Section> sections;
    };
    // With no phone paired, today's card needs a count above zero and the recent scans need a log
    // with entries. The two are judged apart: older scans alone bring the log card without
    // today's, and a rejected scan alone brings today's card without the log.
    const std::vector<Case> cases{
        {"nothing", totals(0), true, {Section::stateCard, Section::howItWorks, Section::output}},
        {"rejected only today",
         totals(0, 0, 2),
         true,
         {Section::stateCard, Section::howItWorks, Section::today, Section::output}},
        // The last phone was removed after scanning: the log and today's counts stay.
        {"after the last removal",
         totals(3, 1),
         false,
         {Section::stateCard, Section::howItWorks, Section::today, Section::output, Section::recentScans}},
        {"older scans only",
         totals(0),
         false,
         {Section::stateCard, Section::howItWorks, Section::output, Section::recentScans}},
        // Counts near the top of the range do not wrap to a negative sum.
        {"huge counts",
         totals(INT64_MAX, INT64_MAX, 1),
         true,
         {Section::stateCard, Section::howItWorks, Section::today, Section::output}},
    };
    // For the huge counts, a plain 64-bit sum that wrapped would give -2, and -1 with the rejected
    // scan added. A check for more than zero would then hide today's card.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overviewSections(false, c.today, c.logIsEmpty), c.sections);
    }
    // A paired phone shows the counts and the log card even when both are empty.
    EXPECT_EQ(overviewSections(true, totals(0), true), pairedSections);
}

TEST(OverviewPresenterTest, InputMethodNoteOnlyWhileTypingThroughOne) {
    // The last value is true for the source that needs no note and false for the one that can
    // bring a note.
    const x11::InputSourceInfo latin{"us", "English (US)", true};
    const x11::InputSourceInfo kana{"jp(kana)", "Japanese (Kana)", false};
    struct Case {
        x11::InputSourceInfo source;
        OutputMode mode;
        InputMethodBehavior behavior;
        std::optional<QString> note;
    };
    // A note needs both a source like `kana` and the mode that types; paste and off give none
    // whatever the behavior is. When there is one, the behavior picks the second half of the
    // sentence.
    const std::vector<Case> cases{
        {latin, OutputMode::type, InputMethodBehavior::pasteText, std::nullopt},
        {kana, OutputMode::paste, InputMethodBehavior::pasteText, std::nullopt},
        {kana, OutputMode::off, InputMethodBehavior::typeAnyway, std::nullopt},
        {kana, OutputMode::type, InputMethodBehavior::pasteText,
         "Input method Japanese (Kana) is on — scans will be pasted"},
        {kana, OutputMode::type, InputMethodBehavior::switchToABC,
         "Input method Japanese (Kana) is on — Vantorel switches to a Latin layout while typing"},
        {kana, OutputMode::type, InputMethodBehavior::typeAnyway,
         "Input method Japanese (Kana) is on — scans are typed through it"},
        // A source name is inserted as it stands.
        {{"x", "%1 <b>", false},
         OutputMode::type,
         InputMethodBehavior::typeAnyway,
         "Input method %1 <b> is on — scans are typed through it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.name);
        // Compares optionals, so a case that expects no note fails on an empty text as well. The
        // name containing %1 would come out changed if it were read as a placeholder after being
        // inserted.
        EXPECT_EQ(inputMethodNote(c.source, c.mode, c.behavior), c.note);
    }

    // Only the input source is changed from the usual facts, so the note in the plan comes from it
    // alone; the ready case further up has the same facts without a source and no note.
    OverviewFacts facts = paired(OverviewState::ready);
    facts.inputSource = kana;
    EXPECT_TRUE(planOverview(facts).inputMethodNote);
}

} // namespace
} // namespace vantorel
