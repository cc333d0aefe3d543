/*
 * Computes texts, rail rows, footer buttons and action lists from values passed in, keeping no
 * state of its own. A click becomes a list of WelcomeEffect values that the caller has to carry
 * out in order; nothing here touches the controller. Step changes all go through goToStepEffects,
 * which decides whether a running pairing offer must end first. Finishing stands apart:
 * footerEffects gives an empty list for it and finishEffects builds the real one. Several
 * functions count on the WelcomeStep values running from 0 in page order.
 */
#include "app/ui/welcome/WelcomePresenter.h"

#include "app/output/VisibleCode.h"
#include "app/ui/kit/DeviceTexts.h"

#include <QCoreApplication>
#include <QLocale>

namespace vantorel {
namespace {

// Translations are looked up by this context together with the English text, so changing either
// loses the translation and the English shows. The lookup happens at each call, so the language is
// that of the translators installed then.
QString tr(const char* text) {
    return QCoreApplication::translate("WelcomeView", text);
}

// The typing step's texts keep the page's own context.
QString stepText(const char* text) {
    return QCoreApplication::translate("AccessibilityStep", text);
}

WelcomeEffect setStep(WelcomeStep step) {
    return {WelcomeEffect::Kind::setStep, step};
}

// Leaves `step` at its default, which matters because the defaulted comparison of WelcomeEffect
// includes it for kinds that don't use it.
WelcomeEffect effect(WelcomeEffect::Kind kind) {
    return {kind};
}

} // namespace

// The route is decided first: on X11 the state, the dialog and `askedHere` play no part. Otherwise
// `grantKept` picks the message's second sentence, the state picks instruction and button, and the
// dialog changes only the wording.
TypingStepTexts typingStepTexts(const TypingAccess& access, PortalDialog dialog, bool askedHere) {
    using State = TypingAccess::State;
    const QString keyboard =
        stepText("Vantorel types each scan into the app you're using, just like a keyboard.");
    if (access.route == TypingAccess::Route::x11) {
        // The hint says what typing needs, so the subtitle doesn't.
        return {keyboard,
                stepText("Typing needs an X11 session with the XTEST extension. Log out, choose an X11 "
                         "(Xorg) session at the login screen, then open Vantorel again."),
                stepText("Check Again"), true};
    }
    const bool gnome = dialog == PortalDialog::gnome;
    TypingStepTexts texts;
    texts.message =
        keyboard + QLatin1Char(' ') +
        (access.grantKept ? stepText("The desktop asks you once to allow it.")
                          : stepText("This desktop asks you to allow it each time Vantorel starts."));
    switch (access.state) {
    case State::granted:
    // Shares the texts of notAsked; the instruction is meant for the time while typing is not
    // allowed, so a granted state needs none of its own.
    case State::notAsked:
        texts.instruction =
            gnome
                ? stepText("Click Allow Typing. In the desktop's “Remote desktop” dialog, tick “Allow remote "
                           "interaction”, then click Share.")
                : stepText("Click Allow Typing, then allow the keyboard in the dialog the desktop shows.");
        texts.button = stepText("Allow Typing");
        break;
    case State::waitingForDesktop:
        texts.instruction = stepText("Waiting for the desktop to start its remote desktop portal; after "
                                     "logging in it can take a moment. Vantorel goes on when it's there.");
        texts.button = stepText("Allow Typing");
        // The button keeps its label but can't be pressed while the desktop is awaited; `waiting`
        // makes the step show activity instead. The asking state does the same.
        texts.buttonEnabled = false;
        texts.waiting = true;
        break;
    case State::asking:
        // Nobody asked here and the desktop keeps grants: the app is taking up the one given in
        // an earlier run, which shows no dialog.
        if (access.grantKept && !askedHere) {
            texts.instruction = stepText("Typing is starting with the permission you gave before. Vantorel "
                                         "goes on when it's ready.");
        } else {
            // Also used when `askedHere` is false but the desktop keeps no grants: starting up
            // then brings a dialog the person must answer.
            texts.instruction =
                gnome ? stepText("The desktop is asking whether Vantorel may type. In its “Remote desktop” "
                                 "dialog, tick “Allow remote interaction”, then click Share.")
                      : stepText("The desktop is asking whether Vantorel may use the keyboard. Answer in its "
                                 "dialog.");
        }
        texts.button = stepText("Allow Typing");
        texts.buttonEnabled = false;
        texts.waiting = true;
        break;
    // Refused and ended both leave the button enabled and `waiting` false by default, since the
    // next move is the person's.
    case State::refused:
        texts.instruction =
            gnome
                ? stepText("The desktop didn't allow typing. Click Ask Again, then in its dialog tick “Allow "
                           "remote interaction” before you click Share.")
                : stepText("The desktop didn't allow typing. Click Ask Again, then allow the keyboard in its "
                           "dialog.");
        texts.button = stepText("Ask Again");
        break;
    case State::ended:
        texts.instruction =
            stepText("The desktop stopped Vantorel's typing. Click Ask Again to allow it again.");
        texts.button = stepText("Ask Again");
        break;
    case State::unavailable:
        texts.instruction = stepText(
            "This desktop offers apps no way to type into others (no remote desktop portal). Log out, choose "
            "an X11 (Xorg) session at the login screen, then open Vantorel again.");
        texts.button = stepText("Check Again");
        break;
    }
    return texts;
}

QString welcomeStepTitle(WelcomeStep step) {
    switch (step) {
    case WelcomeStep::accessibility:
        return tr("Allow typing");
    case WelcomeStep::localNetwork:
        return tr("Local network");
    case WelcomeStep::pair:
        return tr("Pair your iPhone");
    case WelcomeStep::tryIt:
        return tr("Try it");
    }
    // Reached only by a value outside the four steps. The switch has no default label, so compiler
    // warnings can point out a step added without a title.
    return {};
}

QString welcomeStepSymbol(WelcomeStep step) {
    switch (step) {
    case WelcomeStep::accessibility:
        return QStringLiteral("keyboard");
    case WelcomeStep::localNetwork:
        return QStringLiteral("wifi");
    case WelcomeStep::pair:
        return QStringLiteral("qrcode");
    case WelcomeStep::tryIt:
        return QStringLiteral("text.cursor");
    }
    return {};
}

// Turns the zero-based value into the number people see: accessibility is 1 and tryIt is 4.
int welcomeStepNumber(WelcomeStep step) {
    return static_cast<int>(step) + 1;
}

bool isWelcomeStepDone(WelcomeStep step, const WelcomeFacts& facts) {
    switch (step) {
    case WelcomeStep::accessibility:
        return facts.accessibilityTrusted;
    case WelcomeStep::localNetwork:
        // Nothing reports on this step, so having moved past it counts as done. Going back from
        // pair to localNetwork makes it undone again, unlike the steps that rest on stored facts.
        return facts.step >= WelcomeStep::pair;
    case WelcomeStep::pair:
        return facts.hasDevices;
    case WelcomeStep::tryIt:
        return facts.hasTryItCode;
    }
    return false;
}

// Done and current are independent. With a phone paired and the pair page open, that page's row
// shows the number 3 rather than a checkmark, yet its accessible value is still "Completed".
RailRow railRow(WelcomeStep step, const WelcomeFacts& facts) {
    RailRow row;
    row.title = welcomeStepTitle(step);
    row.current = step == facts.step;
    const bool done = isWelcomeStepDone(step, facts);
    row.showsCheckmark = done && !row.current;
    row.numberText = QLocale().toString(welcomeStepNumber(step));
    row.accessibleValue = done ? tr("Completed") : QString();
    return row;
}

WelcomeEffects goToStepEffects(WelcomeStep target, const WelcomeFacts& facts) {
    WelcomeEffects effects;
    // An offer that has just paired is left to finish; anything else on screen ends here.
    if (target != WelcomeStep::pair && facts.step == WelcomeStep::pair &&
        facts.pairingPhase != PairingSession::Phase::paired) {
        effects.push_back(effect(WelcomeEffect::Kind::cancelPairing));
    }
    if (target != facts.step) {
        effects.push_back(setStep(target));
    }
    return effects;
}

WelcomeEffects goBackEffects(const WelcomeFacts& facts) {
    const auto raw = static_cast<int>(facts.step);
    // On the first step the target is the step itself, which yields an empty list and keeps the
    // cast from going below 0. From pair (2) it is localNetwork (1), with the offer cancelled
    // first unless it has paired.
    return goToStepEffects(raw == 0 ? facts.step : static_cast<WelcomeStep>(raw - 1), facts);
}

// A target of pair never cancels, so from localNetwork the list is setStep(pair), startPairing,
// and from the pair page itself just startPairing.
WelcomeEffects continueToPairingEffects(const WelcomeFacts& facts) {
    WelcomeEffects effects = goToStepEffects(WelcomeStep::pair, facts);
    effects.push_back(effect(WelcomeEffect::Kind::startPairing));
    return effects;
}

// The offer is cancelled whatever its phase, as no facts are passed in. A ticked box adds
// enableLoginItem for any state but enabled, making five effects instead of four.
WelcomeEffects finishEffects(bool openAtLogin, LoginItem::State loginItemState) {
    WelcomeEffects effects{effect(WelcomeEffect::Kind::cancelPairing),
                           effect(WelcomeEffect::Kind::clearSelfTarget)};
    if (openAtLogin && loginItemState != LoginItem::State::enabled) {
        effects.push_back(effect(WelcomeEffect::Kind::enableLoginItem));
    }
    effects.push_back(effect(WelcomeEffect::Kind::saveWelcomeCompleted));
    effects.push_back(effect(WelcomeEffect::Kind::hideWelcome));
    return effects;
}

WelcomeFooter welcomeFooter(WelcomeStep step, bool hasDevices) {
    using Role = FooterButton::Role;
    WelcomeFooter footer;
    footer.showsBack = step != WelcomeStep::accessibility;
    switch (step) {
    case WelcomeStep::accessibility:
        footer.buttons = {{Role::continueToLocalNetwork, tr("Continue"), true, true, false}};
        break;
    case WelcomeStep::localNetwork:
        footer.buttons = {{Role::continueToPairing, tr("Continue"), true, true, false}};
        break;
    case WelcomeStep::pair:
        // Without a phone the footer holds an enabled Pair Later and a disabled Continue; with
        // one, just an enabled Continue. Pair Later doesn't take Return, so skipping needs a
        // deliberate press.
        if (!hasDevices) {
            footer.buttons.push_back({Role::pairLater, tr("Pair Later"), true, false, false});
        }
        footer.buttons.push_back({Role::continueToTryIt, tr("Continue"), hasDevices, true, false});
        break;
    case WelcomeStep::tryIt:
        // Every scan ends in Return, so Return must not finish the flow.
        footer.buttons = {{Role::done, tr("Done"), true, false, true}};
        break;
    }
    return footer;
}

WelcomeEffects footerEffects(FooterButton::Role role, const WelcomeFacts& facts) {
    switch (role) {
    case FooterButton::Role::continueToLocalNetwork:
        return goToStepEffects(WelcomeStep::localNetwork, facts);
    case FooterButton::Role::continueToPairing:
        return continueToPairingEffects(facts);
    case FooterButton::Role::pairLater:
    // Both roles lead to the same step; whether the offer is cancelled depends on its phase, not
    // on which button was pressed.
    case FooterButton::Role::continueToTryIt:
        return goToStepEffects(WelcomeStep::tryIt, facts);
    case FooterButton::Role::done:
        break;
    }
    // Finishing needs the page's checkbox; the flow builds those effects itself.
    return {};
}

bool selfTargetAllowed(bool fieldFocused, bool windowActive) {
    // Both are needed: a field can stay its window's focus widget while another window is active,
    // and keystrokes then go elsewhere.
    return fieldFocused && windowActive;
}

TryItResult tryItResult(const std::optional<std::string>& tryItCode, bool hasDevices) {
    // A code wins over the device check, so the success line stays even if no phone is paired any
    // more. An empty string still counts as a code, because only the optional is tested.
    if (tryItCode) {
        const QString code = QString::fromStdString(visibleCode(*tryItCode));
        return {TryItResult::Kind::works, QStringLiteral("checkmark.circle.fill"),
                tr("It works! Vantorel typed ") + code + QStringLiteral(".")};
    }
    if (!hasDevices) {
        return {TryItResult::Kind::pairFirst, QStringLiteral("info.circle"),
                tr("Pair your iPhone first to try a scan.")};
    }
    // A phone is paired but no code has arrived: kind none, with symbol and text empty.
    return {};
}

bool pairStepShowsPaired(bool hasDevices, std::optional<PairingSession::Phase> phase) {
    // No phase means no offer, so a known phone is enough. A phase other than paired means an
    // offer for another phone is under way, and the paired state gives way to it.
    return hasDevices && (!phase || *phase == PairingSession::Phase::paired);
}

bool pairStepStartsOffer(bool hasDevices, bool hasOffer) {
    // Covers reaching the page by a plain setStep; continueToPairingEffects asks for an offer even
    // when a phone is already paired.
    return !hasDevices && !hasOffer;
}

QString pairedMessage(const std::string& name, const std::string& id) {
    // Translations must keep the %1, or the device's label drops out of the sentence.
    return tr("%1 can send scans to this computer.").arg(deviceLabel(name, id));
}

} // namespace vantorel
