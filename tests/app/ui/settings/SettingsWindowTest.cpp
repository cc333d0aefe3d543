/*
 * Builds the settings window over the fixture's controller and services and looks at it from
 * outside: its tabs, what a screen reader can name, and how tall it gets. The selected tab is
 * state shared with the controller, so the tests mostly switch pages with setSettingsTab and then
 * read the window. Tests that measure or grab the window have to show it first and run the event
 * loop after each switch, before they read a size or take a picture.
 */
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/GeneralSettingsView.h"
#include "app/ui/settings/LogSettingsView.h"
#include "app/ui/settings/NetworkSettingsView.h"
#include "app/ui/settings/SettingsForm.h"

#include "SettingsFixture.h"
#include "app/ui/ReaderChecks.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

namespace vantorel::testing {
namespace {

class SettingsWindowTest : public SettingsFixture {};

TEST_F(SettingsWindowTest, FiveTabsInOrderWithIcons) {
    SettingsWindow window(controller(), services());
    // Asserted rather than expected, because the loop below uses the tab index to read the five
    // titles, and a sixth tab would read past their end.
    ASSERT_EQ(window.count(), 5);
    const QStringList titles{"General", "Output", "Safety", "Log", "Network"};
    for (int index = 0; index < window.count(); ++index) {
        EXPECT_EQ(window.tabText(index), titles[index]);
        EXPECT_FALSE(window.tabIcon(index).isNull()) << index;
        EXPECT_EQ(window.widget(index)->width(), 560) << index;
    }
    EXPECT_EQ(window.page(SettingsTab::general), window.generalView());
    EXPECT_EQ(window.page(SettingsTab::log), window.logView());
    EXPECT_EQ(window.page(SettingsTab::network), window.networkView());
}

TEST_F(SettingsWindowTest, TheSelectedTabIsTheControllersBothWays) {
    // Set before the window exists, so the constructor has to pick the tab up by itself; the
    // change to network below has to reach a window that is already built.
    controller().setSettingsTab(SettingsTab::log);
    SettingsWindow window(controller(), services());
    EXPECT_EQ(window.currentTab(), SettingsTab::log);

    controller().setSettingsTab(SettingsTab::network);
    EXPECT_EQ(window.currentTab(), SettingsTab::network);

    // Selecting in the tab bar takes the place of a user's click, so here the change travels from
    // the window to the controller. Index 2 is the third tab, Safety.
    window.tabBar()->setCurrentIndex(2);
    EXPECT_EQ(controller().settingsTab(), SettingsTab::safety);
    EXPECT_EQ(window.currentTab(), SettingsTab::safety);
}

TEST_F(SettingsWindowTest, AReaderNamesEveryControlOfEveryTab) {
    // Leaves exactly one known id in the block list, so the Safety tab is read with an app row in
    // it.
    updateSettings(controller(),
                   [](AppSettings& settings) { settings.blockedApps = {"org.gnome.Terminal"}; });
    SettingsWindow window(controller(), services());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
    for (int index = 0; index < window.count(); ++index) {
        // The cast holds only while the values of SettingsTab run from 0 in the order of the tabs.
        controller().setSettingsTab(static_cast<SettingsTab>(index));
        // An empty result means that nothing was found; otherwise the returned text is printed
        // next to the tab's title.
        EXPECT_EQ(unspokenControls(window), "") << window.tabText(index).toStdString();
    }
}

TEST_F(SettingsWindowTest, ATabIsAsTallAsItsContent) {
    SettingsWindow window(controller(), services());
    window.show();
    QApplication::processEvents();
    const int general = window.height();
    controller().setSettingsTab(SettingsTab::output); // the template editor makes it taller
    QApplication::processEvents();
    EXPECT_GT(window.height(), general);
    controller().setSettingsTab(SettingsTab::general);
    QApplication::processEvents();
    // An exact match, so a window that grows for a tall tab but does not shrink again fails.
    EXPECT_EQ(window.height(), general);
}

// Every tab ends with its last section and the page margin, not with empty space, and shows
// all of it.
TEST_F(SettingsWindowTest, NoTabLeavesEmptySpaceAtItsBottom) {
    SettingsWindow window(controller(), services());
    window.show();
    for (int index = 0; index < window.count(); ++index) {
        controller().setSettingsTab(static_cast<SettingsTab>(index));
        QApplication::processEvents();
        // The page itself must be the scroll area, as its viewport and its content are measured
        // against each other below.
        auto* form = qobject_cast<QScrollArea*>(window.widget(index));
        ASSERT_NE(form, nullptr);
        if (form->verticalScrollBar()->maximum() > 0) {
            continue; // taller than the screen allows: it scrolls instead
        }
        QWidget* content = form->widget();
        int bottom = 0;
        // Direct children only, because their geometry is in the content's own coordinates; a
        // deeper widget's is relative to its parent and could not be compared.
        for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                // QRect::bottom() is the last row inside the rectangle: a child at y 0 that is 100
                // high gives 99, and adding 1 gives the edge, 100.
                bottom = std::max(bottom, child->geometry().bottom() + 1);
            }
        }
        // Negative when the last child is cut off. With a viewport 400 high and a last child that
        // ends at 380 this is 20, within the limit of 24.
        const int below = form->viewport()->height() - bottom;
        EXPECT_GE(below, 0) << window.tabText(index).toStdString();
        EXPECT_LE(below, 24) << window.tabText(index).toStdString(); // the 20-point page margin
    }
}

// Writes settings-<tab>.png into the build folder for a person to look at.
TEST_F(SettingsWindowTest, Screenshots) {
    VANTOREL_REQUIRE_SERVICE("x11");

    controller().setReceiverStatus(ReceiverStatus::listening(52801));
    controller().setNetworkAddresses({"192.168.1.20", "fe80::1c2b:3aff:fe11:2233%en0"});
    controller().setLoginItemState(LoginItem::State::requiresApproval);
    controller().setHotKeyAvailable(false);
    controller().setCsvWriteResult(CSVWriteResult::failed);
    controller().deviceStore().upsert(makeDevice("Pocket", 0x11));
    // The device goes into the store first, so that the active list passed on here can include it.
    controller().setDevices(controller().deviceStore().activeDevices());
    controller().setRecentLog(std::vector<LogEntry>(1234));

    SettingsWindow window(controller(), services());
    window.show();
    // Safety is left out because SafetySettingsViewTest takes its picture, after writing desktop
    // entries for the app list.
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::log, SettingsTab::network}) {
        controller().setSettingsTab(tab);
        QApplication::processEvents();
        // fromUtf8 with a bare pointer reads up to a terminating zero, so the text behind rawValue
        // has to end in one.
        const QString name = QStringLiteral("settings-%1.png").arg(QString::fromUtf8(rawValue(tab).data()));
        EXPECT_TRUE(window.grab().toImage().save(testing::screenshotPath(name))) << name.toStdString();
    }
}

} // namespace
} // namespace vantorel::testing
