#pragma once

#include "app/controller/OverviewState.h"
#include "app/controller/TypingAccess.h"
#include "app/history/DailyTotals.h"
#include "app/runtime/AppSettings.h"
#include "platform/x11/InputSourceInfo.h"
#include "protocol/wire/WireTypes.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace vantorel {

class ReceiverController;

// The overview's sections, top to bottom.
enum class OverviewSection { stateCard, howItWorks, today, connectedDevices, output, recentScans };

// What the state card's button does.
// requestTyping: asks the desktop to let the app type (its own dialog, on Wayland).
enum class StateCommand { restartReceiver, presentPairing, togglePause, requestTyping, none };

struct StateAction {
    StateCommand command = StateCommand::none;
    QString label;
    QString symbol; // empty: text only
    bool prominent = false;
    QString help;
    // Where the platform has no settings page to open, what the user can do instead; the card
    // shows it in place of a button.
    QString hint;

    bool operator==(const StateAction&) const = default;
};

// What the overview reads of the controller, so its rules can be checked without one.
struct OverviewFacts {
    OverviewState state = OverviewState::needsPairing;
    bool hasDevices = false;
    DailyTotals today;
    bool logIsEmpty = true;
    x11::InputSourceInfo inputSource;
    OutputMode outputMode = OutputMode::type;
    InputMethodBehavior inputMethodBehavior = InputMethodBehavior::pasteText;
    TypingAccess typingAccess;

    static OverviewFacts of(const ReceiverController& controller);
};

struct OverviewPlan {
    std::vector<OverviewSection> sections;
    StateAction action;
    std::optional<QString> inputMethodNote;

    bool operator==(const OverviewPlan&) const = default;
};

// The recent-scans card lists at most this many, newest first.
inline constexpr std::size_t recentScanRows = 6;

OverviewPlan planOverview(const OverviewFacts& facts);
// A recent scan's time of day with seconds, in the locale's words (no zone).
QString recentScanTime(double date);
std::vector<OverviewSection> overviewSections(bool hasDevices, const DailyTotals& today, bool logIsEmpty);
StateAction stateAction(OverviewState state, const TypingAccess& access = {});
// What a screen reader says of the state card's button besides its label: the state the card
// shows (so Pause turned Resume is heard as "Paused"), then the button's help.
QString stateButtonDescription(const QString& title, const QString& message, const QString& help);
// Only while scans are typed through an input source that cannot type plain letters.
std::optional<QString> inputMethodNote(const x11::InputSourceInfo& source, OutputMode mode,
                                       InputMethodBehavior behavior);

} // namespace vantorel
