/*
 * Checks the window as a whole: its limits, the change from welcome flow to main content, page
 * selection, the sidebar badge and the life of the pairing sheet. State lives in the controller
 * and the window follows it, so a test acts on one side and looks at the other: a click must reach
 * the controller, and a controller setter must reach the window. Widgets that get replaced are
 * watched through QPointer, as they are deleted some time after they leave the window. The counts
 * in `calls` show how often the window asked for a sheet or reported being shown or closed.
 */
#include "app/ui/log/LogView.h"
#include "app/ui/main/DevicesView.h"
#include "app/ui/main/MainSidebar.h"
#include "app/ui/main/OverviewView.h"
#include "app/ui/pairing/PairingSheet.h"

#include "MainWindowFixture.h"
#include "app/ui/ReaderChecks.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

class MainWindowTest : public MainWindowFixture {};

// Matches whole strings, so a call recorded with its argument, such as "removeDevice Pocket", has
// to be given in full.
int count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

TEST_F(MainWindowTest, TitleSizeAndLimits) {
    EXPECT_EQ(window().windowTitle(), "Vantorel");
    EXPECT_EQ(window().size(), QSize(1060, 720));
    EXPECT_EQ(window().minimumSize(), QSize(820, 560));
    // The preferred 200 lies between the limits 180 and 260, so the divider can be moved either
    // way from it.
    EXPECT_EQ(window().sidebar()->minimumWidth(), 180);
    EXPECT_EQ(window().sidebar()->maximumWidth(), 260);
    EXPECT_EQ(window().sidebar()->sizeHint().width(), 200);
    // The sidebar's divider cannot fold either column away.
    EXPECT_FALSE(window().findChild<QSplitter*>()->childrenCollapsible());
}

TEST_F(MainWindowTest, RootFollowsTheWelcomeFlowInTheSameWindow) {
    controller().setShowsWelcome(true);
    showWindow();
    ASSERT_NE(window().welcomeFlow(), nullptr);
    EXPECT_EQ(window().welcomeFlow()->objectName(), "welcome");
    // The welcome flow and the sidebar are never there together in this test; sidebar() is null
    // until the main content is shown.
    EXPECT_EQ(window().sidebar(), nullptr);

    // Turns null by itself when the widget is destroyed, so it can be asked after the flow is
    // gone.
    QPointer<QWidget> flow = window().welcomeFlow();
    controller().setShowsWelcome(false);
    EXPECT_EQ(window().welcomeFlow(), nullptr);
    ASSERT_NE(window().sidebar(), nullptr);
    EXPECT_TRUE(window().isVisible());
    QApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() called outside a running event loop leaves deleteLater() requests waiting.
    // Sending that event type by name carries them out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(flow.isNull());
    EXPECT_EQ(count(calls, "makeWelcomeFlow"), 1);
}

TEST_F(MainWindowTest, SelectionSwitchesPagesBothWaysAndNeverClears) {
    showWindow();
    MainSidebar& sidebar = *window().sidebar();
    struct Case {
        SidebarItem item;
        QString title;
    };
    // Each item differs from the one before it, so each step is a real change, and overview comes
    // last for the check after the loop.
    for (const Case& c : {Case{SidebarItem::devices, "Devices"}, Case{SidebarItem::log, "Log"},
                          Case{SidebarItem::overview, "Overview"}}) {
        SCOPED_TRACE(c.title.toStdString());
        // By the user.
        sidebar.row(c.item)->setSelected(true);
        EXPECT_EQ(controller().sidebarSelection(), c.item);
        EXPECT_EQ(window().pageTitle(), c.title);
        EXPECT_EQ(window().page()->windowTitle(), c.title);
    }
    EXPECT_NE(qobject_cast<OverviewView*>(window().page()), nullptr);

    // From elsewhere in the app.
    controller().setSidebarSelection(SidebarItem::log);
    EXPECT_TRUE(sidebar.row(SidebarItem::log)->isSelected());
    EXPECT_NE(qobject_cast<LogView*>(window().page()), nullptr);
    EXPECT_EQ(window().windowTitle(), "Vantorel");

    // Clearing, by code or a Control-click on the selected row, leaves the page selected.
    sidebar.clearSelection();
    EXPECT_TRUE(sidebar.row(SidebarItem::log)->isSelected());
    // visualItemRect() is in viewport coordinates, and a scroll area gets its mouse events through
    // the viewport, so the clicks go there and not to the sidebar itself.
    const QRect logRow = sidebar.visualItemRect(sidebar.row(SidebarItem::log));
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, Qt::ControlModifier, logRow.center());
    EXPECT_TRUE(sidebar.row(SidebarItem::log)->isSelected());
    // Five pixels above the bottom edge, aimed at the empty space under the rows, where a plain
    // item view would clear its selection.
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, QPoint(20, sidebar.viewport()->height() - 5));
    EXPECT_TRUE(sidebar.row(SidebarItem::log)->isSelected());
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::log);
}

TEST_F(MainWindowTest, AReaderNamesEveryControlOfEveryPage) {
    // The phone and the log entry give the pages rows with controls of their own, which would not
    // exist in an empty app.
    pair("Ana's iPhone", 1, true);
    LogEntry entry;
    entry.id = Uuid::random();
    entry.date = clock->wall;
    entry.deviceName = "Ana's iPhone";
    entry.code = "4006381333931";
    entry.symbology = "ean13";
    entry.result = AckResult::typed;
    controller().persisted().log.push_back(entry);
    // Adding to the persisted log tells nobody; this call makes the controller publish it.
    controller().publishPersistedState();
    showWindow();
    for (const SidebarItem item : {SidebarItem::overview, SidebarItem::devices, SidebarItem::log}) {
        controller().setSidebarSelection(item);
        QApplication::processEvents();
        // An empty string means that no control was found without a spoken name.
        EXPECT_EQ(unspokenControls(window()), "") << window().pageTitle().toStdString();
    }
}

TEST_F(MainWindowTest, PagesAreMadeAfreshWhenSelectedAgain) {
    pair("Ana's iPhone", 0x11);
    controller().setSidebarSelection(SidebarItem::devices);
    showWindow();
    auto* devices = qobject_cast<DevicesView*>(window().page());
    ASSERT_NE(devices, nullptr);
    // A QPointer shows that the old page was destroyed. Comparing addresses would not, because the
    // new page may be given the same memory.
    QPointer<QWidget> first = devices;

    // A removal question left open on the old page does not carry over.
    controller().setSidebarSelection(SidebarItem::overview);
    controller().setSidebarSelection(SidebarItem::devices);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    auto* again = qobject_cast<DevicesView*>(window().page());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->deviceToRemove());
}

TEST_F(MainWindowTest, DevicesRowCountsConnectedPhones) {
    showWindow();
    MainSidebar& sidebar = *window().sidebar();
    // With nobody connected the badge is an empty text, not "0".
    EXPECT_EQ(sidebar.badgeText(SidebarItem::devices), "");

    pair("A", 0x11, true);
    pair("B", 0x22, true);
    pair("C", 0x33, true);
    pair("D", 0x44, false);
    // Four phones are paired and D is not connected, so the count is 3. The window is already up,
    // so each pair() also has to update the badge in place.
    EXPECT_EQ(sidebar.badgeText(SidebarItem::devices), "3");
    EXPECT_EQ(sidebar.row(SidebarItem::devices)->data(Qt::AccessibleDescriptionRole).toString(),
              "3 connected");
    EXPECT_EQ(sidebar.badgeText(SidebarItem::overview), "");
    EXPECT_EQ(sidebar.badgeText(SidebarItem::log), "");

    // A connected host that is not a paired phone is not counted.
    controller().setConnectedHosts({{"ffffffffffffffff", "10.0.0.9"}});
    // The four phones are still paired, but none of their ids is in the new map, so the count
    // falls to zero and the badge empties.
    EXPECT_EQ(sidebar.badgeText(SidebarItem::devices), "");
}

TEST_F(MainWindowTest, SheetFollowsTheFlagAndEveryDismissalEndsTheOffer) {
    showWindow();
    controller().setIsPairingSheetPresented(true);
    // Held in a QPointer because the window gives up a sheet once it has closed.
    QPointer<QDialog> sheet = window().pairingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window());
    // The offer was started by the sheet's own constructor, so it exists as soon as the sheet
    // does.
    ASSERT_NE(controller().pairing(), nullptr);

    // Cancel, Escape and the automatic close all end in reject or accept.
    sheet->reject();
    // Closing the sheet has to clear the flag as well, or the controller would go on saying that a
    // sheet is up.
    EXPECT_FALSE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().pairing(), nullptr);
    EXPECT_EQ(window().pairingSheet(), nullptr);

    controller().setIsPairingSheetPresented(true);
    ASSERT_NE(window().pairingSheet(), nullptr);
    window().pairingSheet()->accept();
    EXPECT_FALSE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().pairing(), nullptr);

    // The flag cleared from elsewhere closes the sheet, and the offer ends with it.
    controller().setIsPairingSheetPresented(true);
    sheet = window().pairingSheet();
    ASSERT_NE(controller().pairing(), nullptr);
    controller().setIsPairingSheetPresented(false);
    // Asks the sheet after it has closed, so its deletion has to be deferred; if it were deleted
    // on the spot, the pointer would be null here.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller().pairing(), nullptr);
    // Three openings, three sheets: a closed one is not used again.
    EXPECT_EQ(count(calls, "makePairingSheet"), 3);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheOfferAndIsReported) {
    showWindow();
    // Goes through the fixture's presentPairing, which selects the devices page and then raises
    // the flag.
    window().pairButton()->click();
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
    ASSERT_NE(window().pairingSheet(), nullptr);
    ASSERT_NE(controller().pairing(), nullptr);

    // Closing the window must do what dismissing the sheet does, although nobody touched the
    // sheet.
    window().close();
    EXPECT_FALSE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().pairing(), nullptr);
    EXPECT_EQ(count(calls, "windowWillClose"), 1);

    // Shown again: reported again, so the app stores its actions anew, and the page starts afresh.
    QPointer<QWidget> before = window().page();
    // close() hides the window but keeps the object, so this shows the same one again. The
    // selection lives in the controller and is still devices, while the page widget is made new.
    showWindow();
    EXPECT_EQ(count(calls, "windowShown"), 2);
    EXPECT_EQ(window().pairingSheet(), nullptr);
    EXPECT_NE(window().page(), before.data());
    EXPECT_EQ(window().pageTitle(), "Devices");
}

TEST_F(MainWindowTest, PairingSheetIsTheDefault) {
    MainWindowServices plain = services();
    // Without a factory the window makes the app's own PairingSheet.
    plain.makePairingSheet = nullptr;
    // Put in place before window() is called, which then returns this one and sets neither the
    // trusted flag nor the store's change handler. The test needs neither.
    window_ = std::make_unique<MainWindow>(controller(), plain);
    showWindow();
    controller().setIsPairingSheetPresented(true);
    auto* sheet = qobject_cast<PairingSheet*>(window().pairingSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(controller().pairing(), nullptr);
    sheet->cancelButton()->click();
    EXPECT_FALSE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().pairing(), nullptr);
    EXPECT_EQ(window().pairingSheet(), nullptr);
}

TEST_F(MainWindowTest, SheetWaitsForTheMainContentAndAShownWindow) {
    controller().setShowsWelcome(true);
    showWindow();
    // The request is kept, not dropped: the flag stays set behind the welcome flow, and the sheet
    // opens when the main content takes its place.
    controller().setIsPairingSheetPresented(true);
    EXPECT_EQ(window().pairingSheet(), nullptr);
    controller().setShowsWelcome(false);
    ASSERT_NE(window().pairingSheet(), nullptr);
    window().pairingSheet()->reject();

    window().close();
    // The same holds for a closed window: nothing opens over a hidden window, and showing it
    // brings up the sheet.
    controller().setIsPairingSheetPresented(true);
    EXPECT_EQ(window().pairingSheet(), nullptr);
    showWindow();
    EXPECT_NE(window().pairingSheet(), nullptr);
}

} // namespace
} // namespace vantorel::testing
