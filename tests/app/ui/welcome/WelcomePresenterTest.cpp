#include "app/ui/welcome/WelcomePresenter.h"

#include "app/ui/kit/OverviewStateTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

using Kind = WelcomeEffect::Kind;
using Phase = PairingSession::Phase;
using Role = FooterButton::Role;

WelcomeFacts at(WelcomeStep step) {
    WelcomeFacts facts;
    facts.step = step;
    return facts;
}

WelcomeEffect toStep(WelcomeStep step) {
    return {Kind::setStep, step};
}

std::string marks(const WelcomeFacts& facts) {
    // One character per step: '*' current, 'v' checkmark, else the number.
    std::string text;
    for (WelcomeStep step : allWelcomeSteps) {
        const RailRow row = railRow(step, facts);
        text += row.current ? '*' : row.showsCheckmark ? 'v' : row.numberText.toStdString()[0];
    }
    return text;
}

TEST(WelcomePresenterTest, RailMarksFollowTheControllerState) {
    struct Case {
        const char* name;
        WelcomeFacts facts;
        std::string marks;
        std::string completed; // steps whose value reads "Completed"
    };
    WelcomeFacts trustedOnLocal = at(WelcomeStep::localNetwork);
    trustedOnLocal.accessibilityTrusted = true;
    WelcomeFacts pairedOnTryIt = at(WelcomeStep::tryIt);
    pairedOnTryIt.accessibilityTrusted = true;
    pairedOnTryIt.hasDevices = true;
    WelcomeFacts allDoneOnTryIt = pairedOnTryIt;
    allDoneOnTryIt.hasTryItCode = true;
    WelcomeFacts backOnLocal = trustedOnLocal;
    backOnLocal.hasDevices = true;
    WelcomeFacts trustedOnFirst = at(WelcomeStep::accessibility);
    trustedOnFirst.accessibilityTrusted = true;
    const std::vector<Case> cases{
        {"first run", at(WelcomeStep::accessibility), "*234", ""},
        {"trusted at launch", trustedOnLocal, "v*34", "0"},
        // The local-network step is done only once the user is past it.
        {"back on local network", backOnLocal, "v*v4", "02"},
        {"untrusted on pair", at(WelcomeStep::pair), "1v*4", "1"},
        {"paired", pairedOnTryIt, "vvv*", "012"},
        // The current step keeps its number even when done, but still reads as completed.
        {"code arrived", allDoneOnTryIt, "vvv*", "0123"},
        {"trusted on first", trustedOnFirst, "*234", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marks(c.facts), c.marks) << c.name;
        std::string completed;
        for (WelcomeStep step : allWelcomeSteps) {
            const QString value = railRow(step, c.facts).accessibleValue;
            if (!value.isEmpty()) {
                EXPECT_EQ(value, "Completed") << c.name;
                completed += std::to_string(static_cast<int>(step));
            }
        }
        EXPECT_EQ(completed, c.completed) << c.name;
    }
}

// The typing step's button opens the desktop's dialog on Wayland, and is off while the desktop
// is awaited, which the step shows as activity; an older portal that asks every run says so.
TEST(WelcomePresenterTest, TypingStepByTheSessionsWayOfTyping) {
    using Route = TypingAccess::Route;
    using State = TypingAccess::State;
    struct Case {
        TypingAccess access;
        QString button;
        bool enabled;
        bool waiting = false;
    };
    const Case cases[] = {
        {{Route::x11, State::unavailable}, "Check Again", true},
        {{Route::portal, State::notAsked, true}, "Allow Typing", true},
        {{Route::portal, State::asking, true}, "Allow Typing", false, true},
        {{Route::portal, State::waitingForDesktop, false}, "Allow Typing", false, true},
        {{Route::portal, State::refused, true}, "Ask Again", true},
        {{Route::portal, State::ended, false}, "Ask Again", true},
        {{Route::portal, State::unavailable, true}, "Check Again", true},
    };
    for (const Case& c : cases) {
        const TypingStepTexts texts = typingStepTexts(c.access);
        SCOPED_TRACE(texts.instruction.toStdString());
        EXPECT_EQ(texts.button, c.button);
        EXPECT_EQ(texts.buttonEnabled, c.enabled);
        EXPECT_EQ(texts.waiting, c.waiting);
        EXPECT_FALSE(texts.instruction.isEmpty());
    }
    // Said once, in the hint under the subtitle.
    const TypingStepTexts x11 = typingStepTexts({Route::x11, State::unavailable});
    EXPECT_EQ((x11.message + x11.instruction).count(QStringLiteral("XTEST")), 1);
    EXPECT_TRUE(x11.instruction.contains("X11"));
    EXPECT_TRUE(typingStepTexts({Route::portal, State::notAsked, true}).message.contains("once"));
    EXPECT_TRUE(typingStepTexts({Route::portal, State::notAsked, false}).message.contains("each time"));
}

// GNOME's dialog ("Remote desktop") keeps Share greyed until its "Allow remote interaction" box
// is ticked: on GNOME every step that sends the person to it says so; elsewhere the words stay
// general. XDG_CURRENT_DESKTOP names GNOME alone or after a vendor's name.
TEST(WelcomePresenterTest, TheTypingStepTellsGnomesDialogInItsOwnWords) {
    using Route = TypingAccess::Route;
    using State = TypingAccess::State;
    const struct {
        const char* currentDesktop;
        PortalDialog dialog;
    } desktops[] = {{"GNOME", PortalDialog::gnome},
                    {"ubuntu:GNOME", PortalDialog::gnome},
                    {"GNOME-Classic:GNOME", PortalDialog::gnome},
                    {"KDE", PortalDialog::generic},
                    {"X-Cinnamon", PortalDialog::generic},
                    {"", PortalDialog::generic}};
    for (const auto& [currentDesktop, dialog] : desktops) {
        EXPECT_EQ(portalDialogFor(currentDesktop), dialog) << currentDesktop;
    }
    for (const State state : {State::notAsked, State::asking, State::refused}) {
        for (const bool grantKept : {false, true}) {
            const TypingAccess access{Route::portal, state, grantKept};
            const QString gnome = typingStepTexts(access, PortalDialog::gnome).instruction;
            const QString other = typingStepTexts(access, PortalDialog::generic).instruction;
            SCOPED_TRACE(gnome.toStdString() + " / " + other.toStdString());
            EXPECT_TRUE(gnome.contains("“Allow remote interaction”") && gnome.contains("Share"));
            EXPECT_FALSE(other.contains("remote interaction") || other.contains("Share"));
            EXPECT_TRUE(other.contains("dialog"));
        }
    }
    // The overview and the tray panel say the same while the dialog is up.
    const TypingAccess asking{Route::portal, State::asking, true};
    EXPECT_TRUE(overviewMessage(OverviewState::accessibilityNeeded, 0, asking, PortalDialog::gnome)
                    .contains("“Allow remote interaction”"));
    EXPECT_FALSE(overviewMessage(OverviewState::accessibilityNeeded, 0, asking, PortalDialog::generic)
                     .contains("remote interaction"));
    // Nothing to tick where no dialog is to come, nor on X11.
    for (const TypingAccess access :
         {TypingAccess{Route::portal, State::waitingForDesktop, true},
          TypingAccess{Route::portal, State::ended, true}, TypingAccess{Route::x11, State::unavailable}}) {
        EXPECT_EQ(typingStepTexts(access, PortalDialog::gnome),
                  typingStepTexts(access, PortalDialog::generic));
    }
}

// At its start the app takes up a grant kept from an earlier run by itself: a desktop that keeps
// grants shows no dialog then, so the step shows typing starting instead of asking the person
// to allow what is allowed. A desktop that asks every run does show its dialog, and once the
// person pressed the button here the dialog is theirs to answer.
TEST(WelcomePresenterTest, AKeptGrantTakenUpAtTheStartShowsAsStarting) {
    using Route = TypingAccess::Route;
    using State = TypingAccess::State;
    const struct {
        bool grantKept;
        bool askedHere;
        bool starting;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const auto& [grantKept, askedHere, starting] : cases) {
        for (const PortalDialog dialog : {PortalDialog::generic, PortalDialog::gnome}) {
            const TypingStepTexts texts =
                typingStepTexts({Route::portal, State::asking, grantKept}, dialog, askedHere);
            SCOPED_TRACE(texts.instruction.toStdString());
            EXPECT_EQ(texts.instruction.contains("starting"), starting);
            EXPECT_EQ(texts.instruction.contains("dialog"), !starting);
            EXPECT_FALSE(texts.buttonEnabled);
            EXPECT_TRUE(texts.waiting);
        }
    }
}

TEST(WelcomePresenterTest, FooterOfEveryStep) {
    struct Case {
        WelcomeStep step;
        bool hasDevices;
        bool back;
        std::vector<FooterButton> buttons;
    };
    const std::vector<Case> cases{
        {WelcomeStep::accessibility,
         false,
         false,
         {{Role::continueToLocalNetwork, "Continue", true, true, false}}},
        {WelcomeStep::localNetwork, false, true, {{Role::continueToPairing, "Continue", true, true, false}}},
        {WelcomeStep::pair,
         false,
         true,
         {{Role::pairLater, "Pair Later", true, false, false},
          {Role::continueToTryIt, "Continue", false, true, false}}},
        {WelcomeStep::pair, true, true, {{Role::continueToTryIt, "Continue", true, true, false}}},
        {WelcomeStep::tryIt, false, true, {{Role::done, "Done", true, false, true}}},
        {WelcomeStep::tryIt, true, true, {{Role::done, "Done", true, false, true}}},
    };
    for (const Case& c : cases) {
        const WelcomeFooter footer = welcomeFooter(c.step, c.hasDevices);
        const std::string name = std::string(rawValue(c.step)) + (c.hasDevices ? " paired" : "");
        EXPECT_EQ(footer.showsBack, c.back) << name;
        EXPECT_EQ(footer.buttons, c.buttons) << name;
    }
}

TEST(WelcomePresenterTest, MovingBetweenStepsEndsAnUnfinishedOffer) {
    struct Case {
        const char* name;
        WelcomeFacts facts;
        WelcomeEffects effects;
    };
    auto onPair = [](std::optional<Phase> phase) {
        WelcomeFacts facts = at(WelcomeStep::pair);
        facts.pairingPhase = phase;
        return facts;
    };
    const std::vector<Case> cases{
        {"first continue", at(WelcomeStep::accessibility),
         footerEffects(Role::continueToLocalNetwork, at(WelcomeStep::accessibility))},
        {"back from the first step stays", at(WelcomeStep::accessibility),
         goBackEffects(at(WelcomeStep::accessibility))},
        {"back from try-it", at(WelcomeStep::tryIt), goBackEffects(at(WelcomeStep::tryIt))},
        {"back while a code shows", onPair(Phase::showingCode), goBackEffects(onPair(Phase::showingCode))},
        {"later without an offer", onPair(std::nullopt),
         footerEffects(Role::pairLater, onPair(std::nullopt))},
        {"continue after pairing", onPair(Phase::paired),
         footerEffects(Role::continueToTryIt, onPair(Phase::paired))},
        {"continue after expiry", onPair(Phase::expired),
         footerEffects(Role::continueToTryIt, onPair(Phase::expired))},
        {"to pairing", at(WelcomeStep::localNetwork),
         footerEffects(Role::continueToPairing, at(WelcomeStep::localNetwork))},
        // Already there (moved by the controller): only a new offer.
        {"to pairing from pair", onPair(Phase::failed), continueToPairingEffects(onPair(Phase::failed))},
    };
    const std::vector<WelcomeEffects> expected{
        {toStep(WelcomeStep::localNetwork)},
        {},
        {toStep(WelcomeStep::pair)},
        {{Kind::cancelPairing}, toStep(WelcomeStep::localNetwork)},
        {{Kind::cancelPairing}, toStep(WelcomeStep::tryIt)},
        {toStep(WelcomeStep::tryIt)},
        {{Kind::cancelPairing}, toStep(WelcomeStep::tryIt)},
        {toStep(WelcomeStep::pair), {Kind::startPairing}},
        {{Kind::startPairing}},
    };
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].effects, expected[i]) << cases[i].name;
    }
    EXPECT_TRUE(footerEffects(Role::done, at(WelcomeStep::tryIt)).empty());
}

TEST(WelcomePresenterTest, FinishNeverTurnsAnExistingLoginItemOff) {
    using State = LoginItem::State;
    const WelcomeEffects plain{
        {Kind::cancelPairing}, {Kind::clearSelfTarget}, {Kind::saveWelcomeCompleted}, {Kind::hideWelcome}};
    const WelcomeEffects enabling{{Kind::cancelPairing},
                                  {Kind::clearSelfTarget},
                                  {Kind::enableLoginItem},
                                  {Kind::saveWelcomeCompleted},
                                  {Kind::hideWelcome}};
    for (State state : {State::enabled, State::disabled, State::requiresApproval, State::unavailable}) {
        EXPECT_EQ(finishEffects(false, state), plain);
        EXPECT_EQ(finishEffects(true, state), state == State::enabled ? plain : enabling);
    }
}

TEST(WelcomePresenterTest, SelfTargetNeedsFocusInTheActiveWindow) {
    EXPECT_TRUE(selfTargetAllowed(true, true));
    EXPECT_FALSE(selfTargetAllowed(true, false));
    EXPECT_FALSE(selfTargetAllowed(false, true));
    EXPECT_FALSE(selfTargetAllowed(false, false));
}

TEST(WelcomePresenterTest, TryItResultLine) {
    using ResultKind = TryItResult::Kind;
    struct Case {
        std::optional<std::string> code;
        bool hasDevices;
        TryItResult result;
    };
    const std::vector<Case> cases{
        {std::nullopt,
         false,
         {ResultKind::pairFirst, "info.circle", "Pair your iPhone first to try a scan."}},
        {std::nullopt, true, {}},
        // Once a code arrived it stays, even with no phone left.
        {"4006381333931",
         false,
         {ResultKind::works, "checkmark.circle.fill", "It works! Vantorel typed 4006381333931."}},
        // Control characters show as their pictures, never raw.
        {"A\tB\x1d"
         "C",
         true,
         {ResultKind::works, "checkmark.circle.fill", "It works! Vantorel typed A␉B␝C."}},
        // Markup from a code is text.
        {"<b>x</b>",
         true,
         {ResultKind::works, "checkmark.circle.fill", "It works! Vantorel typed <b>x</b>."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tryItResult(c.code, c.hasDevices), c.result) << c.code.value_or("(none)");
    }
}

TEST(WelcomePresenterTest, PairPageState) {
    struct Case {
        bool hasDevices;
        std::optional<Phase> phase;
        bool paired;
    };
    const std::vector<Case> cases{
        {false, std::nullopt, false},   {false, Phase::paired, false}, // the phone is not in the list yet
        {true, std::nullopt, true},     {true, Phase::paired, true},     {true, Phase::expired, false},
        {true, Phase::declined, false}, {true, Phase::preparing, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pairStepShowsPaired(c.hasDevices, c.phase), c.paired)
            << c.hasDevices << " " << (c.phase ? static_cast<int>(*c.phase) : -1);
    }
    EXPECT_TRUE(pairStepStartsOffer(false, false));
    EXPECT_FALSE(pairStepStartsOffer(true, false));
    EXPECT_FALSE(pairStepStartsOffer(false, true));
    EXPECT_EQ(pairedMessage("Desk iPhone", "3fa2c1d0"),
              "Desk iPhone · 3fa2 can send scans to this computer.");
    // A name that looks like an argument marker stays as it is.
    EXPECT_EQ(pairedMessage("%1 %2", "abcdef"), "%1 %2 · abcd can send scans to this computer.");
}

} // namespace
} // namespace vantorel
