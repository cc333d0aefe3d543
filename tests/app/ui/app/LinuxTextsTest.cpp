// Every text a user can meet, read from the real windows and from what the presenters, the
// heads-up and the alerts produce for each state: none names a macOS thing, and every key
// shown is the one the app binds.
#include "app/devices/PendingApproval.h"
#include "app/output/HUDContent.h"
#include "app/services/Alerts.h"
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/approval/ApprovalView.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/SymbologyName.h"
#include "app/ui/main/OverviewPresenter.h"
#include "app/ui/pairing/PairingSheet.h"
#include "app/ui/pairing/PairingTexts.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/template/TemplateTokenLabels.h"
#include "app/ui/tray/MenuBarView.h"
#include "app/ui/welcome/WelcomeFlow.h"
#include "app/ui/welcome/WelcomePresenter.h"
#include "core/base/KeyCombination.h"
#include "protocol/pairing/KeychainError.h"

#include "../approval/ApprovalTestSupport.h"
#include "../main/MainWindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>

#include <map>

namespace vantorel::testing {
namespace {

// Whole words only: "Machine" or "docked" are fine, "this Mac" is not. The app in front is "the
// app in front", never macOS's "frontmost app".
const QRegularExpression macOnly(QStringLiteral(
    R"(\b(Mac|macOS|Finder|Dock|Numbers|System Settings|Bonjour|Universal Clipboard|[Kk]eychain|[Ff]rontmost)\b|[⌘⌥⌃])"));

// Where each text was found, to name it when it is wrong.
using Texts = std::multimap<QString, std::string>;

// Empty strings are dropped here, so callers can pass a property without testing whether it is
// set. The multimap keeps repeats: one text found in two places makes two entries, each with its
// own place, and both count towards the size.
void addText(Texts& texts, const QString& text, const std::string& where) {
    if (!text.isEmpty()) {
        texts.emplace(text, where);
    }
}

// Menus are followed to any depth through each action's own menu. Qt answers toolTip() with a form
// of the action's text when none was set, so an ordinary item usually makes two entries, while a
// separator without text makes none.
void addActions(Texts& texts, const QList<QAction*>& actions, const std::string& where) {
    for (QAction* action : actions) {
        addText(texts, action->text(), where + " action");
        addText(texts, action->toolTip(), where + " action tool tip");
        if (action->menu() != nullptr) {
            addActions(texts, action->menu()->actions(), where + " submenu");
        }
    }
}

// What a user can read or hear from the widget and everything in it.
void addWidgetTexts(Texts& texts, QWidget& root, const std::string& where) {
    // findChildren() goes down the whole tree but leaves out the root, which is why the root is
    // put in front. It does not ask whether a widget is visible, so pages and labels that are
    // hidden at the moment are read as well.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        // The class name goes into the place, so that a failure points to the kind of widget, as
        // in "settings QLabel text".
        const std::string name = where + " " + widget->metaObject()->className();
        addText(texts, widget->windowTitle(), name + " title");
        addText(texts, widget->toolTip(), name + " tool tip");
        addText(texts, widget->accessibleName(), name + " accessible name");
        addText(texts, widget->accessibleDescription(), name + " accessible description");
        addText(texts, widget->whatsThis(), name + " what's this");
        addActions(texts, widget->actions(), name);
        // The properties above are common to all widgets; what follows depends on the kind. The
        // first matching cast wins, so a new branch for a subclass has to stand before the branch
        // of its base class.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            addText(texts, label->text(), name + " text");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            addText(texts, button->text(), name + " text");
        } else if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
            addText(texts, edit->toPlainText(), name + " text");
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            // Only the placeholder is collected from a line edit; the text currently entered in it
            // is not.
            addText(texts, line->placeholderText(), name + " placeholder");
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int index = 0; index < combo->count(); ++index) {
                addText(texts, combo->itemText(index), name + " item");
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            addText(texts, group->title(), name + " title");
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int index = 0; index < tabs->count(); ++index) {
                addText(texts, tabs->tabText(index), name + " tab");
                addText(texts, tabs->tabToolTip(index), name + " tab tool tip");
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            // This branch is entered only when the view has a model. The counts are taken without
            // a parent index, so they cover the top-level rows and not the children of a tree's
            // rows.
            const QAbstractItemModel& model = *view->model();
            for (int row = 0; row < model.rowCount(); ++row) {
                for (int column = 0; column < model.columnCount(); ++column) {
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                        // A role the model has no data for gives an invalid variant, whose string
                        // is empty, and addText drops it.
                        addText(texts, model.data(model.index(row, column), role).toString(), name + " cell");
                    }
                }
            }
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            addText(texts, menu->title(), name + " title");
        }
    }
}

void addAlert(Texts& texts, const Alert& alert, const std::string& where) {
    addText(texts, alert.message, where + " message");
    addText(texts, alert.informativeText, where + " informative text");
    for (const QString& button : alert.buttons) {
        addText(texts, button, where + " button");
    }
}

// EXPECT rather than ASSERT lets one run report every offending text with its place. The pattern
// is searched for anywhere in the text, and since the map is sorted by text, all places of the
// same wording are reported together.
void expectLinuxTexts(const Texts& texts) {
    for (const auto& [text, where] : texts) {
        EXPECT_FALSE(macOnly.match(text).hasMatch()) << where << ": " << text.toStdString();
    }
}

class LinuxTextsTest : public MainWindowFixture {
  protected:
    // A fixed time and a zero offset keep whatever the settings show from depending on the
    // machine's clock or time zone. The folder is the fixture's, and the launch location is
    // reported as normal.
    SettingsServices settingsServices() {
        SettingsServices services;
        services.supportDirectory = folder;
        services.now = [] { return 1'796'083'200.0; };
        services.timeZone = [] { return TimeZone::fixedOffset(0); };
        services.launchLocationIsNormal = [] { return true; };
        return services;
    }

    // The menus, as the app installs them, on `window`.
    std::unique_ptr<AppMenuCommands> installMenus(QMainWindow& window) {
        // The callbacks do nothing, because these tests read the items and their shortcuts and
        // never trigger them.
        AppMenuCommands::Services services;
        services.openPage = [](const std::string&) {};
        services.showSettings = [] {};
        services.quit = [] {};
        auto commands = std::make_unique<AppMenuCommands>(controller(), services);
        // menuBar() creates the bar on first use, so a plain QMainWindow is enough to install on.
        commands->install(*window.menuBar(), window);
        return commands;
    }

    // processEvents() does not by itself carry out every deleteLater(), so the deferred deletions
    // are sent explicitly, for all receivers. Without that, widgets already replaced could still
    // be children of the window and be read as if they were current.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Tries the pattern itself, since the other checks mean nothing if it misses a word or hits an
// innocent one. Case matters except for the first letter of "keychain" and "frontmost": "in
// Numbers" is caught, "numbers" is not. "MacKenzie's" passes because no word ends after "Mac". The
// key symbols stand outside the word boundaries, so "⌘," is caught without any letters near it.
TEST_F(LinuxTextsTest, TheCheckCatchesEveryMacOnlyWordButNotLookAlikes) {
    for (const char* bad : {"this Mac", "macOS asks", "Reveal in Finder", "Show Dock icon", "in Numbers",
                            "System Settings", "Bonjour name", "Universal Clipboard", "login keychain",
                            "Keychain", "⌃⌥⌘P", "⌘,", "Types 1 into the frontmost app"}) {
        EXPECT_TRUE(macOnly.match(QString::fromUtf8(bad)).hasMatch()) << bad;
    }
    for (const char* fine : {"Machine", "MacKenzie's iPhone", "docked", "numbers", "this computer",
                             "Ctrl+Alt+Super+P", "iPhone"}) {
        EXPECT_FALSE(macOnly.match(QString::fromUtf8(fine)).hasMatch()) << fine;
    }
}

// Gathers everything into one collection and judges it only at the end, so a wrong text found
// early does not keep the later windows from being read. Each window after the menus lives in a
// block of its own and is gone before the next one is built.
TEST_F(LinuxTextsTest, NoWindowNamesAMacOnlyThing) {
    Texts texts;
    pair("Desk iPhone", 0x3f, true);

    // The main window on each page and in each state it explains.
    controller().setAccessibilityTrusted(false);
    showWindow();
    for (const SidebarItem item : {SidebarItem::overview, SidebarItem::devices, SidebarItem::log}) {
        // The selection changes first, then settle() lets posted updates and deletions finish, and
        // only then is the window read. Texts outside the page are collected once per page, which
        // does no harm.
        controller().setSidebarSelection(item);
        settle();
        addWidgetTexts(texts, window(), "main window");
    }
    // The menus, as the app installs them.
    QMainWindow menuWindow;
    // Declared after menuWindow, so the commands are destroyed before the window they were
    // installed on.
    const std::unique_ptr<AppMenuCommands> commands = installMenus(menuWindow);
    addActions(texts, menuWindow.menuBar()->actions(), "menu bar");

    // Every settings tab.
    {
        SettingsWindow settings(controller(), settingsServices());
        for (int index = 0; index < settings.count(); ++index) {
            settings.setCurrentIndex(index);
            settle();
        }
        // One walk after the loop covers all tabs, because pages that are not current are still
        // children of the window.
        addWidgetTexts(texts, settings, "settings");
    }

    // Every welcome step, before and after typing is possible.
    {
        controller().setShowsWelcome(true);
        WelcomeServices services;
        services.requestAccessibility = [] {};
        services.setLoginItemEnabled = [](bool) {};
        services.launchLocationIsNormal = [] { return true; };
        WelcomeFlow flow(controller(), nullptr, services);
        // Two typing states times four steps make eight walks. The walk stands inside the loop
        // because a text that the next step replaces could not be read afterwards.
        for (const bool trusted : {false, true}) {
            controller().setAccessibilityTrusted(trusted);
            for (const WelcomeStep step : {WelcomeStep::accessibility, WelcomeStep::localNetwork,
                                           WelcomeStep::pair, WelcomeStep::tryIt}) {
                controller().setWelcomeStep(step);
                settle();
                addWidgetTexts(texts, flow, "welcome");
            }
        }
    }

    // The pairing sheet, and the texts of every phase of an offer.
    {
        PairingSheet sheet(controller());
        settle();
        addWidgetTexts(texts, sheet, "pairing sheet");
    }
    // The loop counts from 0 to saveFailed, so it relies on the phases being numbered without gaps
    // and on saveFailed being the last; a phase added after it would not be read. Each turn starts
    // a new session, so nothing carries over from the phase before.
    for (int phase = 0; phase <= static_cast<int>(PairingSession::Phase::saveFailed); ++phase) {
        PairingSession session;
        session.showCode("vantorel://pair?v=1&k=AAAA&p=50000&h=192.168.1.20", clock->wall + 300,
                         {"192.168.1.20"}, 50'000);
        const auto each = static_cast<PairingSession::Phase>(phase);
        // The paired phase is entered through setPaired because it needs the phone's name; the
        // others are set directly.
        each == PairingSession::Phase::paired ? session.setPaired("Desk iPhone") : session.setPhase(each);
        // A phase without a message adds nothing, and a message without a detail passes an empty
        // string that addText drops.
        if (const auto content = pairingMessageContent(&session)) {
            addText(texts, content->title, "pairing message");
            addText(texts, content->message.value_or(QString()), "pairing message detail");
        }
    }
    addText(texts, pairingAddressLine({"192.168.1.20"}, 50'000), "pairing address line");
    for (const QString& step : pairingSteps()) {
        addText(texts, step, "pairing step");
    }

    // The approval window's content.
    {
        ManualScheduler scheduler;
        // The center and the view both read this variable through their callbacks, so they agree
        // on the time, and it stands still while the texts are read.
        double now = 1'700'000'000;
        ApprovalCenter center(scheduler, nullptr, [&] { return now; });
        center.decide(pairingRequest("Anna"), true, {}, [](bool) {});
        ApprovalView view(center.current(), [&] { return now; });
        addWidgetTexts(texts, view, "approval");
        // The request is answered only after its texts were read. Deletions posted by then are
        // carried out while the center and the scheduler still exist.
        view.deny();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The tray panel.
    {
        MenuBarView panel(controller(), {}, clipboard);
        addWidgetTexts(texts, panel, "tray panel");
    }

    // What the presenters, the heads-up and the alerts say in each state; the typing step and
    // the overview for each way of typing and each of its states.
    using TypingState = TypingAccess::State;
    // Two routes, seven states and both values of grantKept make 28 combinations, each crossed
    // with every overview state. They are not filtered by whether the app can reach them, so a
    // wording is checked even for a rare mix.
    for (const TypingAccess::Route route : {TypingAccess::Route::x11, TypingAccess::Route::portal}) {
        for (const TypingState typing :
             {TypingState::granted, TypingState::notAsked, TypingState::waitingForDesktop,
              TypingState::asking, TypingState::refused, TypingState::ended, TypingState::unavailable}) {
            for (const bool grantKept : {false, true}) {
                const TypingAccess access{route, typing, grantKept};
                const TypingStepTexts step = typingStepTexts(access);
                addText(texts, step.message, "typing step message");
                addText(texts, step.instruction, "typing step instruction");
                addText(texts, step.button, "typing step button");
                for (const OverviewState state : allCases<OverviewState>()) {
                    addText(texts, overviewTitle(state, access), "overview title");
                    addText(texts, overviewMessage(state, 2, access), "overview message");
                    const StateAction action = stateAction(state, access);
                    addText(texts, action.label, "overview action");
                    addText(texts, action.help, "overview action help");
                    addText(texts, action.hint, "overview hint");
                }
            }
        }
    }
    // Like the pairing phases, this counts on receiverError being the last reason and on values
    // without gaps. The same holds for pageDown in the key loop below.
    for (int reason = 0; reason <= static_cast<int>(AckReason::receiverError); ++reason) {
        const auto ack = static_cast<AckReason>(reason);
        addText(texts, resultText(AckResult::logged, ack, std::nullopt), "log outcome");
        addText(texts,
                QString::fromStdString(HUDContent::notTypedMessage(ack, std::nullopt, {}, "Pixel", false)),
                "heads-up");
    }
    for (int key = 0; key <= static_cast<int>(OutputKey::pageDown); ++key) {
        addText(texts, displayName(static_cast<OutputKey>(key)), "template key");
    }
    addText(texts, symbologyName("no-such-symbology"), "symbology");
    // Names in the code may keep the macOS word; only the text the alert shows is held to the
    // rule.
    addAlert(texts, Alerts::launchFailure(LaunchFailureKind::keychain), "keyring alert");
    addAlert(texts, Alerts::launchFailure(LaunchFailureKind::keychain, KeychainError(-25291).message()),
             "keyring alert with cause");
    addAlert(texts, Alerts::launchFailure(LaunchFailureKind::scanHistory), "history alert");
    addAlert(texts, Alerts::saveFailed(), "save alert");
    addAlert(texts, Alerts::loginItemNotInApplications(), "login item alert");
    addAlert(texts, Alerts::loginItemFailed(), "login item failure alert");
    addAlert(texts, Alerts::moveOffer(), "move offer");
    for (const auto error : {Translocation::MoveError::otherAppInTheWay, Translocation::MoveError::copyFailed,
                             Translocation::MoveError::running}) {
        addAlert(texts, Alerts::moveError(error), "move error");
    }
    addAlert(texts, Alerts::closeNotice(), "close notice");
    // These failures are listed by hand, so a new kind has to be added here to have its alert
    // read.
    for (const auto failure :
         {BackgroundFailure::scanLog, BackgroundFailure::csvLog, BackgroundFailure::settings,
          BackgroundFailure::scanLedger, BackgroundFailure::advertising}) {
        addAlert(texts, Alerts::backgroundFailure(failure, QStringLiteral("/home/ana/folder")),
                 "background failure");
    }
    // The reset alert is read twice, with the path of a set-aside copy and with none, as its
    // wording may differ between the two.
    addAlert(
        texts,
        Alerts::settingsReset({"/home/ana/settings.json", "cut short", "/home/ana/settings.json.corrupt-1"}),
        "settings reset");
    addAlert(texts, Alerts::settingsReset({"/home/ana/settings.json", "cut short", std::nullopt}),
             "settings left in place");
    // The loop over the reasons passed no note. Here a note goes with the reason, so the wording
    // for a stop is read as well, in the log and in the heads-up.
    addText(texts, resultText(AckResult::logged, AckReason::receiverError, LogNote::receiverStopped()),
            "log outcome after a stop");
    addText(texts,
            QString::fromStdString(HUDContent::notTypedMessage(
                AckReason::receiverError, LogNote::receiverStopped(), {}, "Pixel", false)),
            "heads-up after a stop");
    addText(texts, resultText(AckResult::logged, AckReason::cancelled, LogNote::desktopStopped()),
            "log outcome after the desktop stopped");
    addText(texts,
            QString::fromStdString(HUDContent::notTypedMessage(
                AckReason::cancelled, LogNote::desktopStopped(), {}, "Pixel", false)),
            "heads-up after the desktop stopped");

    // An empty collection would pass the check below, so a minimum is required first. Repeated
    // texts count towards it.
    ASSERT_GT(texts.size(), 300u) << "the walk found too little to mean anything";
    expectLinuxTexts(texts);
}

// The expected keys are written out as literals, and the menus, the tray panel, the overview, the
// heads-up and the settings are each compared with them. Changing a key therefore means changing
// it here too.
TEST_F(LinuxTextsTest, EveryShortcutShownIsTheOneBound) {
    EXPECT_EQ(pauseHotKey.text(), "Ctrl+Alt+Super+P");
    const QString pause = QStringLiteral("Ctrl+Alt+Super+P");

    QMainWindow menuWindow;
    const std::unique_ptr<AppMenuCommands> commands = installMenus(menuWindow);
    // Actions are looked up by the text they show, so the name must match exactly, down to the
    // single ellipsis character.
    QAction* settings = commands->action(QStringLiteral("Configure Vantorel…"));
    QAction* quit = commands->action(QStringLiteral("Quit Vantorel"));
    // The pointers are used right below, so a missing item has to end the test here.
    ASSERT_TRUE(settings && quit);
    EXPECT_EQ(Shortcuts::text(settings->shortcut()), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(Shortcuts::text(quit->shortcut()), QStringLiteral("Ctrl+Q"));

    // One name per command: the tray's rows are named as the menu items that do the same, and
    // show the menus' own shortcuts; its hint shows the pause key.
    MenuBarView panel(controller(), {}, clipboard);
    // Label texts are grouped by the row's accessible name. An entry appears only once a label is
    // found, so a row without labels counts as missing below.
    std::map<QString, QStringList> rowTexts;
    for (QAbstractButton* row : panel.commandRows()) {
        for (const QLabel* label : row->findChildren<QLabel*>()) {
            rowTexts[row->accessibleName()] << label->text();
        }
    }
    for (const auto& [name, showsShortcut] : {std::pair{QStringLiteral("Pair iPhone…"), false},
                                              std::pair{QStringLiteral("Configure Vantorel…"), true},
                                              std::pair{QStringLiteral("Quit Vantorel"), true}}) {
        SCOPED_TRACE(name.toStdString());
        const QAction* action = commands->action(name);
        ASSERT_TRUE(action) << "no menu item of that name";
        ASSERT_TRUE(rowTexts.contains(name)) << "no tray row of that name";
        // The list is searched for a whole label: the row "Quit Vantorel" needs one label that
        // reads exactly "Ctrl+Q". The pairing row must not show its menu item's shortcut.
        EXPECT_EQ(rowTexts[name].contains(Shortcuts::text(action->shortcut())), showsShortcut);
    }
    EXPECT_EQ(panel.shortcutHint(), pause + " pauses or resumes typing from anywhere");

    // Everything else that names the pause key.
    EXPECT_EQ(stateAction(OverviewState::ready).help, "Pause typing (" + pause + ")");
    EXPECT_TRUE(overviewMessage(OverviewState::paused, 0).contains(pause));
    EXPECT_EQ(HUDContent::notTypedMessage(AckReason::paused, std::nullopt, {}, "Pixel", false),
              "Not typed — Vantorel is paused (Ctrl+Alt+Super+P)");
    SettingsWindow settingsWindow(controller(), settingsServices());
    Texts settingsTexts;
    addWidgetTexts(settingsTexts, settingsWindow, "settings");
    // The lookup is by whole text, so one widget must show the key alone; a sentence that merely
    // contains it does not count. The warning below is found even if it is hidden, since the walk
    // does not ask about visibility.
    EXPECT_TRUE(settingsTexts.contains(pause));
    EXPECT_TRUE(
        settingsTexts.contains("Another app is using " + pause + ", so the shortcut is unavailable."));
}

} // namespace
} // namespace vantorel::testing
