/*
 * Drives the app's menu commands against a real controller, with the outside effects replaced by
 * counters and a list of opened pages. The fixture installs the menus into a plain main window on
 * first use. Some tests then trigger actions directly and look at the controller and the counters.
 * The last one needs the X server: it opens the menus and presses the shortcuts with real key
 * events, waiting after each for its effect, and saves pictures of the menus.
 */
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/app/WebPages.h"

#include "../../controller/controller/ControllerFixture.h"
#include "MenuTexts.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "support/TestServices.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace vantorel::testing {
namespace {

class AppMenuCommandsTest : public ControllerFixture {
  protected:
    // Builds the commands at the first call and returns the same object afterwards, so a test has
    // to call it before the window has any menus. The callbacks capture this and write to the
    // fixture's members, which are declared before commands_ and so outlive it.
    AppMenuCommands& commands() {
        if (!commands_) {
            AppMenuCommands::Services services;
            services.openPage = [this](const std::string& page) { pages.push_back(page); };
            // Returns the member's value at the time of the call, so a test can change the
            // language after the menus are installed.
            services.localizations = [this] { return localizations; };
            services.showSettings = [this] { ++settingsShown; };
            services.quit = [this] { ++quits; };
            commands_ = std::make_unique<AppMenuCommands>(controller(), std::move(services));
            commands_->install(*window.menuBar(), window);
            // Counts the requests to open the main window instead of showing one.
            controller().setOpenMainWindowAction([this] { ++opened; });
        }
        return *commands_;
    }

    QMainWindow window;
    std::vector<std::string> pages;
    std::vector<std::string> localizations{"en"};
    int opened = 0;
    int settingsShown = 0;
    int quits = 0;

  private:
    std::unique_ptr<AppMenuCommands> commands_;
};

TEST_F(AppMenuCommandsTest, SectionShortcutsOpenTheMainWindowOnTheirSection) {
    struct Case {
        const char* title;
        QKeySequence shortcut;
        SidebarItem section;
    };
    for (const Case& c : {Case{"Overview", QKeySequence("Ctrl+1"), SidebarItem::overview},
                          Case{"Devices", QKeySequence("Ctrl+2"), SidebarItem::devices},
                          Case{"Log", QKeySequence("Ctrl+3"), SidebarItem::log}}) {
        SCOPED_TRACE(c.title);
        // Starts from another section than the expected one, or the check would pass without the
        // action doing anything: Log starts from Overview, the other two from Log.
        controller().setSidebarSelection(c.section == SidebarItem::log ? SidebarItem::overview
                                                                       : SidebarItem::log);
        QAction* action = commands().action(c.title);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->shortcut(), c.shortcut);
        // The commands and the counter are shared by the three cases, so each compares with the
        // count just before its own trigger.
        const int before = opened;
        action->trigger();
        EXPECT_EQ(controller().sidebarSelection(), c.section);
        EXPECT_EQ(opened, before + 1);
    }
}

TEST_F(AppMenuCommandsTest, PairIPhoneStartsPairingInTheMainWindow) {
    QAction* pair = commands().action("Pair iPhone…");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->shortcut(), QKeySequence("Ctrl+N"));
    pair->trigger();
    EXPECT_TRUE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
}

TEST_F(AppMenuCommandsTest, PagesOpenInTheUsersLanguage) {
    // The region is expected to be dropped: zh-Hant-TW has to give the zh-Hant pages. The later
    // change to English goes to the same installed commands, which shows that the language is
    // looked up at each trigger.
    localizations = {"zh-Hant-TW"};
    commands().action("Vantorel Help")->trigger();
    commands().action("Privacy Policy")->trigger();
    localizations = {"en"};
    commands().action("Vantorel Help")->trigger();
    commands().action("Check for Updates…")->trigger();
    // Compared in the order of the triggers. The download page is the one that takes no language.
    EXPECT_EQ(pages,
              (std::vector<std::string>{WebPages::helpPage({"zh-Hant"}), WebPages::privacyPage({"zh-Hant"}),
                                        WebPages::helpPage({"en"}), WebPages::downloadPage()}));
    EXPECT_NE(pages[0].find("/vantorel/zh-hant/support.html"), std::string::npos);
}

// Keys pressed on the X server's keyboard, as a person presses them.
void press(const char* keys) {
    // Waits for xdotool to end, but the key event still has to come back through the X server and
    // Qt's event loop. That is why the callers poll for the effect instead of checking at once.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
}

// A Linux desktop's menu bar, not macOS's: no menu named after the app, Quit in File, the
// settings in a Settings menu, the web pages in Help. Each menu opened with its access key and
// photographed, then every shortcut pressed on the keyboard.
TEST_F(AppMenuCommandsTest, MenusAndShortcutsAsAUserUsesThemScreenshots) {
    VANTOREL_REQUIRE_X_SERVER();
    // Called for its effect: it installs the menus into the window.
    commands();
    window.setCentralWidget(new QLabel(QStringLiteral("Vantorel"), &window));
    window.setGeometry(40, 40, 420, 160);
    window.show();
    window.activateWindow();
    // xdotool sends the keys to whichever window has the focus, so nothing may be pressed before
    // this one is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));

    struct Menu {
        const char* key;
        const char* title;
        QStringList items;
        QList<QKeySequence> shortcuts;
    };
    // Items and shortcuts are in menu order. The empty sequences under Help stand for entries
    // without a shortcut.
    const Menu menus[] = {
        {"alt+f",
         "File",
         {"Pair iPhone…", "Quit Vantorel"},
         {QKeySequence("Ctrl+N"), QKeySequence("Ctrl+Q")}},
        {"alt+v",
         "View",
         {"Overview", "Devices", "Log"},
         {QKeySequence("Ctrl+1"), QKeySequence("Ctrl+2"), QKeySequence("Ctrl+3")}},
        {"alt+s", "Settings", {"Configure Vantorel…"}, {QKeySequence("Ctrl+,")}},
        {"alt+h", "Help", {"Vantorel Help", "Privacy Policy", "Check for Updates…"}, {{}, {}, {}}},
    };
    QStringList titles;
    for (const Menu& menu : menus) {
        titles << QString::fromLatin1(menu.title);
    }
    EXPECT_EQ(plainTexts(window.menuBar()->actions()), titles) << "no menu named after the app";

    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.title);
        press(menu.key);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr, 5000);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(popup->title().remove(QLatin1Char('&')), menu.title);
        EXPECT_EQ(plainTexts(popup->actions()), menu.items);
        QList<QKeySequence> shortcuts;
        for (const QAction* action : popup->actions()) {
            // Separators are actions too, and their empty shortcuts would shift the list against
            // the expected one.
            if (!action->isSeparator()) {
                shortcuts << action->shortcut();
            }
        }
        EXPECT_EQ(shortcuts, menu.shortcuts);
        QTest::qWait(300); // drawn
        // An open menu is a window of its own and can reach beyond the main window, so the picture
        // covers both, with 8 pixels around them. It is grabbed from the screen, as the main
        // window alone would not include the menu.
        const QRect shown = window.frameGeometry().united(popup->geometry()).adjusted(-8, -8, 8, 8);
        const QString path = screenshotPath(QStringLiteral("menu-bar-%1.png").arg(menu.title).toLower());
        EXPECT_TRUE(
            window.screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).save(path))
            << path.toStdString();
        press("Escape");
        // An open popup takes the keyboard, so the next access key has to wait until this one is
        // gone.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, 5000);
    }

    // A click on Help, then on Privacy Policy.
    QMenuBar* bar = window.menuBar();
    // Help is the last menu in the bar, and Privacy Policy its second entry, index 1. These clicks
    // are made by Qt inside the process, unlike the keys from xdotool.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().last()).center());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr, 5000);
    auto* help = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(help->actions()[1]).center());
    // The menus opened so far were closed with Escape, so this is the first page asked for.
    QTRY_COMPARE_WITH_TIMEOUT(pages.size(), std::size_t{1}, 5000);
    EXPECT_EQ(pages.front(), WebPages::privacyPage({"en"}));

    // Every shortcut from the keyboard.
    controller().setSidebarSelection(SidebarItem::overview);
    // From Overview the order 3, 2, 1 changes the section with each press, so no wait can succeed
    // on the section left by the press before. The three presses also account for the three
    // openings counted below.
    press("ctrl+3");
    QTRY_COMPARE_WITH_TIMEOUT(controller().sidebarSelection(), SidebarItem::log, 5000);
    press("ctrl+2");
    QTRY_COMPARE_WITH_TIMEOUT(controller().sidebarSelection(), SidebarItem::devices, 5000);
    press("ctrl+1");
    QTRY_COMPARE_WITH_TIMEOUT(controller().sidebarSelection(), SidebarItem::overview, 5000);
    EXPECT_EQ(opened, 3);
    // xdotool takes the key's X name, comma, for the shortcut written as "Ctrl+,".
    press("ctrl+comma");
    QTRY_COMPARE_WITH_TIMEOUT(settingsShown, 1, 5000);
    press("ctrl+n");
    QTRY_VERIFY_WITH_TIMEOUT(controller().isPairingSheetPresented(), 5000);
    // Quitting is a counter here, so the test process goes on and can check it.
    press("ctrl+q");
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 5000);
}

} // namespace
} // namespace vantorel::testing
