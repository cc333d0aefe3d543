/*
 * Checks the main window's overview page from the outside: the tests change controller state, then
 * read titles, texts, rows and badges off the live widgets. State set before page() is called is
 * tested as the page's starting content, and state set afterwards as an update of a page already
 * on screen. scan() and pageWithSixScans() build up today's totals and the log for the tests about
 * recent scans. Some tests compare widget pointers as well as texts, because keeping the same
 * widgets across an update is part of what they check.
 */
#include "app/ui/main/OverviewView.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/StatTile.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/log/LogView.h"

#include "MainWindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

class OverviewViewTest : public MainWindowFixture {
  protected:
    // Shows the window on each call, so a call after hide() also reopens it. The page is looked up
    // anew each time; a reference from before a hide or a change of sidebar selection may no
    // longer be the current page.
    OverviewView& page() {
        showWindow();
        auto* view = qobject_cast<OverviewView*>(window().page());
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // A scan as the controller publishes it: the log, then today's counts.
    void scan(const std::string& code) {
        // Starts from the controller's current totals, so repeated calls count up: six calls leave
        // typed at 6 and a seventh makes it 7.
        DailyTotals today = controller().todayTotals();
        // The day comes from the fixture's clock and time zone, not the machine's, so the counts
        // belong to the day the test is playing in.
        today.day = DailyTotals::dayKey(clock->now(), clock->timeZone());
        ++today.typed;
        // The totals are in place before the log entry is added, so whatever reacts to the new
        // entry already finds the new count.
        controller().persisted().totals = today;
        addLogEntry(code, clock->now() - 1);
    }

    // A connected phone and a full recent-scans card: CODE-6 on top.
    OverviewView& pageWithSixScans() {
        pair("Ana's iPhone", 0x11, true);
        for (int i = 1; i <= 6; ++i) {
            scan("CODE-" + std::to_string(i));
        }
        // Opened after the scans, so the six rows are starting content and a later scan() is the
        // first update the page sees.
        return page();
    }
};

// Reads the codes top row first, as displayed. Each row must hold a CodeText, because findChild
// returns null for a row without one.
std::vector<QString> rowCodes(const OverviewView& view) {
    std::vector<QString> codes;
    for (const QWidget* row : view.recentRows()) {
        codes.push_back(row->findChild<CodeText*>()->visibleText());
    }
    return codes;
}

TEST_F(OverviewViewTest, FirstRunExplainsPairing) {
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "Pair your iPhone");
    // With no phone paired, the cards for today, devices and recent scans are left out altogether,
    // not shown empty.
    EXPECT_EQ(view.sectionTitles(), (std::vector<QString>{"How It Works", "Output"}));
    ASSERT_NE(view.stateButton(), nullptr);
    EXPECT_EQ(view.stateButton()->text(), "Pair iPhone…");

    // One click does two things: it selects the devices page and opens the pairing sheet. The view
    // is not read after it, since the selection has moved away from its page.
    view.stateButton()->click();
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
    EXPECT_NE(window().pairingSheet(), nullptr);
}

TEST_F(OverviewViewTest, PauseAndResumeFlipTheStoredSetting) {
    pair("Ana's iPhone", 0x11, true);
    // The pause is stored before the page opens, so the first checks cover a page that starts out
    // paused and the later ones a page that changes in place.
    AppSettings settings = controller().settings();
    settings.paused = true;
    controller().setSettings(settings);
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "Paused");
    EXPECT_EQ(view.sectionTitles(),
              (std::vector<QString>{"Today", "Connected Devices", "Output", "Recent Scans"}));
    ASSERT_EQ(view.stateButton()->text(), "Resume");

    view.stateButton()->click();
    // No events are processed between the click and these checks: the setting and the card must
    // both be up to date when click() returns. The button is fetched again each time because the
    // card is rebuilt.
    EXPECT_FALSE(controller().settings().paused);
    EXPECT_EQ(view.stateTitle(), "Ready");
    EXPECT_EQ(view.stateMessage(), "Scans from 1 device are typed into the app in front.");
    ASSERT_EQ(view.stateButton()->text(), "Pause");
    EXPECT_EQ(view.stateButton()->toolTip(), plainToolTip("Pause typing (Ctrl+Alt+Super+P)"));
    EXPECT_FALSE(view.stateBadge()->pulses());

    view.stateButton()->click();
    EXPECT_TRUE(controller().settings().paused);
}

// The state card is rebuilt for the new action; the button that was pressed goes with it.
TEST_F(OverviewViewTest, SpaceOnPauseKeepsTheFocusOnTheButtonNowResumeWhichSaysPaused) {
    // Six scans: "Show All" is the next stop down, where Qt took the focus.
    OverviewView& view = pageWithSixScans();
    // focusWidget() is null while the application has no active window, so the focus checks below
    // mean nothing until activation has been waited for.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    // Each row holds what the button reads after one press: the first turns Pause into Resume, the
    // second turns it back.
    const struct {
        const char* next;
        const char* description;
    } presses[] = {
        {"Resume", "Paused. New scans wait on your iPhone until you resume. Press Ctrl+Alt+Super+P to resume "
                   "from anywhere."},
        {"Pause",
         "Ready. Scans from 1 device are typed into the app in front. Pause typing (Ctrl+Alt+Super+P)"},
    };
    // Focus is given by hand once only. From then on the page has to pass it to each replacement
    // button itself.
    view.stateButton()->setFocus(Qt::TabFocusReason);
    for (const auto& [next, description] : presses) {
        // The key press can destroy the very button it is sent to, so it is held by a QPointer,
        // which turns null instead of dangling.
        QPointer<QAbstractButton> pressed = view.stateButton();
        QTest::keyClick(pressed, Qt::Key_Space);
        QApplication::processEvents();
        ASSERT_EQ(view.stateButton()->text().toStdString(), next);
        EXPECT_EQ(QApplication::focusWidget(), view.stateButton())
            << "the focus went to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString()
                                            : "nothing");
        // The description joins the state, its message and the shortcut, so a screen reader that
        // stays on the button can tell the new state from it.
        EXPECT_EQ(view.stateButton()->accessibleDescription().toStdString(), description);
    }
    EXPECT_FALSE(controller().settings().paused);
}

TEST_F(OverviewViewTest, WithoutTypingAccessTheCardSaysWhatToDo) {
    // Set before the pairing and the page, so the page opens without typing access.
    trusted = false;
    pair("Ana's iPhone", 0x11);
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "X11 session needed");
    EXPECT_EQ(view.stateButton(), nullptr);
    EXPECT_EQ(view.stateMessage(), "Typing needs an X11 session with the XTEST extension.");
    EXPECT_EQ(view.stateHint(), "On Wayland, log out and choose an X11 (Xorg) session at the login screen.");
    // The hint goes on from the message, in its colour: a secondary line above a primary
    // paragraph read as a caption over the card's real text.
    const auto labelColour = [&view](const QString& text) {
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label->palette().color(QPalette::WindowText);
            }
        }
        // The failure has to be recorded here: if both labels were missing, two invalid colours
        // would compare equal and the check below would pass.
        ADD_FAILURE() << "no label reads " << text.toStdString();
        return QColor();
    };
    EXPECT_EQ(labelColour(view.stateHint()), labelColour(view.stateMessage()));

    // Access granted while the page is open updates it in place. The phone is paired but not
    // connected, so the next state is waiting for it, not ready.
    controller().setAccessibilityTrusted(true);
    EXPECT_EQ(view.stateTitle(), "Waiting for iPhone");
    EXPECT_TRUE(view.stateBadge()->pulses());
    EXPECT_TRUE(view.stateHint().isEmpty());
}

// The card said "Nothing to do" beside an orange warning: waiting for the desktop is a wait.
TEST_F(OverviewViewTest, WaitingForTheDesktopShowsAWaitNotAWarning) {
    trusted = false;
    pair("Ana's iPhone", 0x11);
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::waitingForDesktop, true});
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "Waiting for the desktop");
    EXPECT_EQ(view.stateBadge()->symbol(), "clock");
    EXPECT_TRUE(view.stateBadge()->pulses());

    // The route stays the same and only the state changes, so the symbol and the pulsing must
    // follow the state: a refusal is final enough to warn about, a wait is not.
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::refused, true});
    EXPECT_EQ(view.stateBadge()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(view.stateBadge()->pulses());
}

TEST_F(OverviewViewTest, ConnectedListNamesOnlyPairedPhones) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11, true);
    pair("Shelf", 0x22, false);
    OverviewView& view = page();
    // The expected text takes the first four characters of the id that pairing returned. The
    // second phone is paired but not connected, so it must not appear.
    EXPECT_EQ(view.connectedTexts(),
              (std::vector<QString>{"Ana's iPhone · " + QString::fromStdString(ana.id()).left(4)}));

    // A host that is no paired phone: ready, but nobody to list.
    controller().setConnectedHosts({{"0123456789abcdef", "10.0.0.2"}});
    // The new host list replaces the old one, so Ana's phone drops out as well and the one unknown
    // host does not count as a phone.
    EXPECT_EQ(view.stateTitle(), "Waiting for iPhone");
    EXPECT_EQ(view.connectedTexts(), (std::vector<QString>{"No iPhone connected right now"}));
}

TEST_F(OverviewViewTest, RecentScansShowSixAndLeadToTheLog) {
    pair("Ana's iPhone", 0x11);
    OverviewView& view = page();
    EXPECT_FALSE(view.showAllButton()->isEnabled());
    EXPECT_EQ(view.recentRowCount(), 0);

    // Seven entries are one more than the card holds. They are dated 420 down to 60 before now, so
    // CODE-0 is the oldest and CODE-6 the newest.
    for (int i = 0; i < 7; ++i) {
        addLogEntry("CODE-" + std::to_string(i), clock->now() - 60 * (7 - i));
    }
    EXPECT_EQ(view.recentRowCount(), 6);
    ASSERT_TRUE(view.showAllButton()->isEnabled());

    view.showAllButton()->click();
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::log);
    EXPECT_NE(qobject_cast<LogView*>(window().page()), nullptr);
}

TEST_F(OverviewViewTest, AScanAddsOneRowDropsTheOldestAndKeepsEverythingElse) {
    OverviewView& view = pageWithSixScans();
    const std::vector<QWidget*> before = view.recentRows();
    ASSERT_EQ(before.size(), 6u);
    // The pointer only watches the row without owning it, and turns null once the row is really
    // deleted.
    const QPointer<QWidget> oldest = before.back();
    const QList<StatTile*> tiles = view.findChildren<StatTile*>();
    StatusBadge* badge = view.stateBadge();
    QAbstractButton* showAll = view.showAllButton();
    QAbstractButton* change = view.changeOutputButton();

    scan("CODE-7");
    // A widget passed to deleteLater lives until its deferred delete event is delivered.
    // Delivering it here lets the check on the oldest row see the deletion.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<QWidget*> after = view.recentRows();
    EXPECT_EQ(rowCodes(view),
              (std::vector<QString>{"CODE-7", "CODE-6", "CODE-5", "CODE-4", "CODE-3", "CODE-2"}));
    // The five rows still listed are the same widgets, one place down; the oldest is gone.
    EXPECT_EQ(std::vector<QWidget*>(after.begin() + 1, after.end()),
              std::vector<QWidget*>(before.begin(), before.end() - 1));
    EXPECT_TRUE(oldest.isNull());
    // Nothing else was made afresh: the count changed on its tile.
    EXPECT_EQ(view.findChildren<StatTile*>(), tiles);
    ASSERT_FALSE(tiles.isEmpty());
    // Six scans from the setup and one more: the first tile counts 7.
    EXPECT_EQ(tiles.front()->value(), 7);
    EXPECT_EQ(view.stateBadge(), badge);
    EXPECT_EQ(view.showAllButton(), showAll);
    EXPECT_EQ(view.changeOutputButton(), change);
}

TEST_F(OverviewViewTest, AHiddenWindowIsLeftAloneAndShowsTheCurrentStateWhenShownAgain) {
    OverviewView& view = pageWithSixScans();
    const std::vector<QWidget*> before = view.recentRows();
    // From here on the old page must not follow the controller, though the scans and the
    // disconnection below do change the controller's state.
    window().hide();

    scan("CODE-7");
    scan("CODE-8");
    controller().setConnectedHosts({});
    EXPECT_EQ(view.recentRows(), before);
    EXPECT_EQ(rowCodes(view).front(), "CODE-6");
    EXPECT_EQ(view.stateTitle(), "Ready");
    EXPECT_EQ(view.findChildren<StatTile*>().front()->value(), 6);

    // Opened again, the window starts its page afresh, from the current state.
    OverviewView& shown = page();
    // The old view is not used past this point. The two scans it missed push CODE-1 and CODE-2 out
    // of the six rows, and the first tile counts 6 + 2 = 8.
    EXPECT_EQ(rowCodes(shown),
              (std::vector<QString>{"CODE-8", "CODE-7", "CODE-6", "CODE-5", "CODE-4", "CODE-3"}));
    EXPECT_EQ(shown.stateTitle(), "Waiting for iPhone");
    EXPECT_EQ(shown.connectedTexts(), (std::vector<QString>{"No iPhone connected right now"}));
    EXPECT_EQ(shown.findChildren<StatTile*>().front()->value(), 8);
}

TEST_F(OverviewViewTest, OutputCardLinksToItsSettingsAndNotesTheInputMethod) {
    OverviewView& view = page();
    EXPECT_TRUE(view.outputNote().isEmpty());
    view.changeOutputButton()->click();
    EXPECT_EQ(controller().settingsTab(), SettingsTab::output);

    controller().setInputSource({"jp(kana)", "Japanese (Kana)", false});
    EXPECT_EQ(view.outputNote(), "Input method Japanese (Kana) is on — scans will be pasted");
    // With paste chosen as the output mode, the note has nothing left to announce, so it goes
    // although the input source is unchanged.
    AppSettings settings = controller().settings();
    settings.outputMode = OutputMode::paste;
    controller().setSettings(settings);
    EXPECT_TRUE(view.outputNote().isEmpty());
}

} // namespace
} // namespace vantorel::testing
