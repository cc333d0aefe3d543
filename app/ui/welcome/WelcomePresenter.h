#pragma once

#include "app/controller/PairingSession.h"
#include "app/controller/TypingAccess.h"
#include "app/controller/WelcomeStep.h"
#include "app/services/LoginItem.h"
#include "app/ui/kit/PortalDialog.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// What the welcome flow shows and does for a state of the controller, apart from any widget.

inline constexpr std::array<WelcomeStep, 4> allWelcomeSteps{
    WelcomeStep::accessibility, WelcomeStep::localNetwork, WelcomeStep::pair, WelcomeStep::tryIt};

// The controller's state as far as the flow reads it.
struct WelcomeFacts {
    WelcomeStep step = WelcomeStep::accessibility;
    bool accessibilityTrusted = false;
    bool hasDevices = false;
    bool hasTryItCode = false;
    // The phase of the pairing offer; none without an offer.
    std::optional<PairingSession::Phase> pairingPhase;
};

QString welcomeStepTitle(WelcomeStep step);

// What the typing step says and offers for the session's way of typing.
struct TypingStepTexts {
    // The page header's explanation.
    QString message;
    // Under it, while typing is not allowed.
    QString instruction;
    QString button;
    bool buttonEnabled = true;
    // The desktop is awaited, nothing for the user to click: the step shows activity.
    bool waiting = false;

    bool operator==(const TypingStepTexts&) const = default;
};
// `dialog` is the desktop's, whose words the instruction uses; `askedHere` says the person pressed
// the step's button in this run, not the app taking up an earlier grant at its start.
TypingStepTexts typingStepTexts(const TypingAccess& access, PortalDialog dialog = PortalDialog::generic,
                                bool askedHere = true);
// The symbol of the step's page header.
QString welcomeStepSymbol(WelcomeStep step);
int welcomeStepNumber(WelcomeStep step);

bool isWelcomeStepDone(WelcomeStep step, const WelcomeFacts& facts);

// One row of the step rail.
struct RailRow {
    QString title;
    bool current = false;
    // A done step other than the current one shows a checkmark; the others their number.
    bool showsCheckmark = false;
    QString numberText;
    // Read out as the row's value: "Completed" for a done step, else empty.
    QString accessibleValue;

    bool operator==(const RailRow&) const = default;
};
RailRow railRow(WelcomeStep step, const WelcomeFacts& facts);

// What the flow does, in the order given.
struct WelcomeEffect {
    enum class Kind {
        cancelPairing,
        startPairing,
        setStep,
        clearSelfTarget,
        enableLoginItem,
        saveWelcomeCompleted,
        hideWelcome
    };
    Kind kind;
    // For setStep.
    WelcomeStep step = WelcomeStep::accessibility;

    bool operator==(const WelcomeEffect&) const = default;
};
using WelcomeEffects = std::vector<WelcomeEffect>;

// Leaving the pair page ends an offer that has not paired; the step is set only when it changes.
WelcomeEffects goToStepEffects(WelcomeStep target, const WelcomeFacts& facts);
// One step back; the first step stays.
WelcomeEffects goBackEffects(const WelcomeFacts& facts);
// To the pair page, then a new offer.
WelcomeEffects continueToPairingEffects(const WelcomeFacts& facts);
// An unchecked box never turns an existing login item off.
WelcomeEffects finishEffects(bool openAtLogin, LoginItem::State loginItemState);

// The footer of a step.
struct FooterButton {
    enum class Role { continueToLocalNetwork, continueToPairing, pairLater, continueToTryIt, done };
    Role role;
    QString title;
    bool enabled = true;
    // Return presses it.
    bool takesReturn = false;
    // Drawn as the page's main action.
    bool prominent = false;

    bool operator==(const FooterButton&) const = default;
};
struct WelcomeFooter {
    bool showsBack = false;
    std::vector<FooterButton> buttons;
};
WelcomeFooter welcomeFooter(WelcomeStep step, bool hasDevices);
// What a footer button does.
WelcomeEffects footerEffects(FooterButton::Role role, const WelcomeFacts& facts);

// The try-it field may receive our own typing only while it has the focus in the active window.
bool selfTargetAllowed(bool fieldFocused, bool windowActive);

// The line under the try-it field.
struct TryItResult {
    enum class Kind { none, works, pairFirst };
    Kind kind = Kind::none;
    QString symbol;
    QString text;

    bool operator==(const TryItResult&) const = default;
};
TryItResult tryItResult(const std::optional<std::string>& tryItCode, bool hasDevices);

// The pair page shows the paired state once a phone is paired and no other offer runs.
bool pairStepShowsPaired(bool hasDevices, std::optional<PairingSession::Phase> phase);
// Its appearance starts an offer only with no phone and no offer.
bool pairStepStartsOffer(bool hasDevices, bool hasOffer);
// "Desk iPhone · 3fa2 can send scans to this computer." for the last paired phone.
QString pairedMessage(const std::string& name, const std::string& id);

} // namespace vantorel
