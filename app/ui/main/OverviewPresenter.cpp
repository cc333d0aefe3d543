/*
 * Decides what the overview shows without touching a widget: which sections in which order, what
 * the state card's button does, and the note about the input method. OverviewFacts::of() copies
 * what the rules need out of the controller, and planOverview() turns those facts into a plan
 * through three functions that can also be called one by one. None of them keeps state, so equal
 * facts give equal plans in the same language. The texts come out translated, ready for the
 * screen.
 */
#include "app/ui/main/OverviewPresenter.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/Shortcuts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace vantorel {
namespace {

// Gives the free functions below a tr() that looks texts up in the context "OverviewView"; under
// another context name their translations would not be found.
struct OverviewTexts {
    Q_DECLARE_TR_FUNCTIONS(OverviewView)
};

} // namespace

OverviewFacts OverviewFacts::of(const ReceiverController& controller) {
    OverviewFacts facts;
    facts.state = controller.overviewState();
    facts.hasDevices = !controller.devices().empty();
    facts.today = controller.todayTotals();
    facts.logIsEmpty = controller.recentLog().empty();
    facts.inputSource = controller.inputSource();
    facts.outputMode = controller.settings().outputMode;
    facts.inputMethodBehavior = controller.settings().inputMethodBehavior;
    facts.typingAccess = controller.typingAccess();
    return facts;
}

// The three parts do not depend on each other. The braces fill OverviewPlan in the order its
// fields are declared, so the two orders must stay alike.
OverviewPlan planOverview(const OverviewFacts& facts) {
    return {overviewSections(facts.hasDevices, facts.today, facts.logIsEmpty),
            stateAction(facts.state, facts.typingAccess),
            inputMethodNote(facts.inputSource, facts.outputMode, facts.inputMethodBehavior)};
}

// `date` is in seconds since 1970, so 1.5 becomes 1500 ms, shown in local time. The locale's long
// format carries the time zone as t: "HH:mm:ss t" loses the t, and trimmed() takes off the space
// left behind, giving "HH:mm:ss".
QString recentScanTime(double date) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date * 1000.0)).time(),
                           format.trimmed());
}

// The state card and the output stand in every plan. No devices, zero totals and an empty log give
// stateCard, howItWorks, output; no devices, 3 typed and a filled log give stateCard, howItWorks,
// today, output, recentScans. Each section is pushed at most once, which OverviewView relies on
// when it finds sections by kind.
std::vector<OverviewSection> overviewSections(bool hasDevices, const DailyTotals& today, bool logIsEmpty) {
    std::vector<OverviewSection> sections{OverviewSection::stateCard};
    if (hasDevices) {
        sections.push_back(OverviewSection::today);
        sections.push_back(OverviewSection::connectedDevices);
    } else {
        sections.push_back(OverviewSection::howItWorks);
        // In floating point: counts read from the state file must not overflow the sum.
        if (static_cast<double>(today.typed) + static_cast<double>(today.notTyped) +
                static_cast<double>(today.rejected) >
            0) {
            sections.push_back(OverviewSection::today);
        }
    }
    sections.push_back(OverviewSection::output);
    if (hasDevices || !logIsEmpty) {
        sections.push_back(OverviewSection::recentScans);
    }
    return sections;
}

namespace {

// On Wayland the desktop grants typing through its own dialog, which the card's button opens.
StateAction portalAction(TypingAccess::State state) {
    // Called just for a state that needs typing access, so `granted` gets the same button as
    // `notAsked`. While the desktop is asking or awaited there is a hint and no button, so no
    // second request can start from the card.
    switch (state) {
    case TypingAccess::State::granted:
    case TypingAccess::State::notAsked:
        return {StateCommand::requestTyping, OverviewTexts::tr("Allow Typing…"), {}, true, {}, {}};
    case TypingAccess::State::refused:
    case TypingAccess::State::ended:
        return {StateCommand::requestTyping, OverviewTexts::tr("Ask Again…"), {}, true, {}, {}};
    case TypingAccess::State::asking:
        return {StateCommand::none,
                {},
                {},
                false,
                {},
                OverviewTexts::tr("The desktop shows its own dialog; it may be behind other windows.")};
    case TypingAccess::State::waitingForDesktop:
        return {StateCommand::none,
                {},
                {},
                false,
                {},
                OverviewTexts::tr("Nothing to do: Vantorel goes on by itself once the portal is there.")};
    case TypingAccess::State::unavailable:
        break;
    }
    return {StateCommand::none,
            {},
            {},
            false,
            {},
            OverviewTexts::tr("Log out and choose an X11 (Xorg) session at the login screen, or a desktop "
                              "with a remote desktop portal.")};
}

} // namespace

// `access` counts only while typing access is needed and comes by the portal route; in other
// states it is ignored.
StateAction stateAction(OverviewState state, const TypingAccess& access) {
    if (state == OverviewState::accessibilityNeeded && access.route == TypingAccess::Route::portal) {
        return portalAction(access.state);
    }
    switch (state) {
    case OverviewState::receiverError:
        return {StateCommand::restartReceiver, OverviewTexts::tr("Restart Receiver"), {}, true, {}, {}};
    case OverviewState::accessibilityNeeded:
        // No system page grants typing here: the card's message says what typing needs, the hint
        // only what to do.
        return {StateCommand::none,
                {},
                {},
                false,
                {},
                OverviewTexts::tr("On Wayland, log out and choose an X11 (Xorg) session at the login "
                                  "screen.")};
    case OverviewState::localNetworkBlocked:
        return {StateCommand::none,
                {},
                {},
                false,
                {},
                OverviewTexts::tr("Check that no firewall on this computer blocks incoming connections "
                                  "to Vantorel on your Wi-Fi network.")};
    case OverviewState::needsPairing:
        return {StateCommand::presentPairing, OverviewTexts::tr("Pair iPhone…"), {}, true, {}, {}};
    case OverviewState::paused:
        return {StateCommand::togglePause,
                OverviewTexts::tr("Resume"),
                QStringLiteral("play.fill"),
                true,
                {},
                {}};
    case OverviewState::waiting:
    case OverviewState::ready:
        return {StateCommand::togglePause,
                OverviewTexts::tr("Pause"),
                QStringLiteral("pause.fill"),
                false,
                OverviewTexts::tr("Pause typing (%1)").arg(Shortcuts::pauseText()),
                {}};
    }
    return {};
}

// Empty parts are left out, so no stray space or lone full stop is heard. Title "Paused", message
// "Scans wait." and no help give "Paused. Scans wait."; the title gets its stop here, the other
// two are taken as they come.
QString stateButtonDescription(const QString& title, const QString& message, const QString& help) {
    QStringList parts;
    if (!title.isEmpty()) {
        parts << OverviewTexts::tr("%1.").arg(title);
    }
    for (const QString& part : {message, help}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> inputMethodNote(const x11::InputSourceInfo& source, OutputMode mode,
                                       InputMethodBehavior behavior) {
    if (source.isASCIICapable || mode != OutputMode::type) {
        return std::nullopt;
    }
    const QString name = QString::fromStdString(source.name);
    switch (behavior) {
    case InputMethodBehavior::pasteText:
        return OverviewTexts::tr("Input method %1 is on — scans will be pasted").arg(name);
    case InputMethodBehavior::switchToABC:
        return OverviewTexts::tr("Input method %1 is on — Vantorel switches to a Latin layout while typing")
            .arg(name);
    case InputMethodBehavior::typeAnyway:
        return OverviewTexts::tr("Input method %1 is on — scans are typed through it").arg(name);
    }
    return std::nullopt;
}

} // namespace vantorel
