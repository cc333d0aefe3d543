// The app's window shortcuts, pressed where the user is: in the settings window or any other
// window of the app while the main window is closed.

#include "app/ui/app/AppScenes.h"
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/settings/SettingsWindow.h"

#include "../settings/SettingsFixture.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestServices.h"

#include <QMainWindow>
#include <QTest>

namespace vantorel::testing {
namespace {

class AppScenesTest : public SettingsFixture {
  protected:
    void SetUp() override {
        AppSettings settings;
        settings.welcomeCompleted = true;
        settings.closeNoticeShown = true;
        storeSettings(settings);

        AppScenes::Services scenes;
        scenes.settings = services();
        scenes.quit = [this] { actions.push_back("quit"); };
        scenes.makeMenuCommands = [this](ReceiverController& controller) {
            AppMenuCommands::Services commands;
            commands.openPage = [](const std::string&) {};
            commands.localizations = [] { return std::vector<std::string>{"en"}; };
            commands.showSettings = [this] {
                actions.push_back("settings");
                scenes_->showSettings();
            };
            commands.quit = [this] { actions.push_back("quit"); };
            return std::make_unique<AppMenuCommands>(controller, std::move(commands));
        };
        scenes_ = std::make_unique<AppScenes>(controller(), std::move(scenes));
        scenes_->install();
        scenes_->showMainWindow();
    }

    void TearDown() override { scenes_.reset(); }

    // The main window closed, `window` shown and active.
    void onlyShow(QWidget& window) {
        scenes_->mainWindow()->close();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
        ASSERT_FALSE(scenes_->mainWindow()->isVisible());
    }

    std::unique_ptr<AppScenes> scenes_;
};

TEST_F(AppScenesTest, WindowShortcutsWorkFromTheSettingsWindowAndAnyOtherWindow) {
    scenes_->showSettings();
    SettingsWindow& settings = *scenes_->settingsWindow();
    QWidget other;
    other.setWindowTitle("Another window of the app");
    other.resize(200, 100);

    struct Case {
        QKeyCombination key;
        SidebarItem section;
    };
    for (QWidget* window : {static_cast<QWidget*>(&settings), &other}) {
        for (const Case& c :
             {Case{Qt::CTRL | Qt::Key_2, SidebarItem::devices}, Case{Qt::CTRL | Qt::Key_3, SidebarItem::log},
              Case{Qt::CTRL | Qt::Key_1, SidebarItem::overview}}) {
            SCOPED_TRACE(window->windowTitle().toStdString() + " " +
                         QKeySequence(c.key).toString().toStdString());
            onlyShow(*window);
            QTest::keyClick(window, c.key.key(), c.key.keyboardModifiers());
            EXPECT_TRUE(scenes_->mainWindow()->isVisible());
            EXPECT_EQ(controller().sidebarSelection(), c.section);
        }
        SCOPED_TRACE(window->windowTitle().toStdString());
        onlyShow(*window);
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        EXPECT_TRUE(controller().isPairingSheetPresented());
        controller().setIsPairingSheetPresented(false);

        onlyShow(*window);
        actions.clear();
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        EXPECT_EQ(actions, std::vector<std::string>{"settings"});
    }
}

// GNOME as it comes has no tray: the closed main window stays in the taskbar, minimised. A
// host that comes later takes over, and one that leaves brings the window back to the taskbar.
TEST_F(AppScenesTest, WithoutATrayHostTheClosedMainWindowStaysInTheTaskbar) {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    scenes_->installTray();
    ASSERT_FALSE(scenes_->hasTrayHost()) << "the test desktop starts without a tray";
    QMainWindow& main = *scenes_->mainWindow();

    main.close();
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && main.isMinimized(), 5000);
    // Opening the app again, or the window shortcuts, bring it back from the taskbar.
    controller().showMainWindow();
    EXPECT_FALSE(main.isMinimized());
    main.close();
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && main.isMinimized(), 5000);

    auto watcher = std::make_unique<StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    QTRY_VERIFY_WITH_TIMEOUT(scenes_->hasTrayHost(), 5000);
    main.showNormal();
    main.close();
    QTest::qWait(300);
    EXPECT_FALSE(main.isVisible()) << "with a tray, closing hides the window";

    // The panel that hosted the icon goes, its watcher stays: no tray, the window comes back.
    watcher->setHostRegistered(false);
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && main.isMinimized(), 10000);
    main.close();
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && main.isMinimized(), 5000);
    watcher->setHostRegistered(true);
    QTRY_VERIFY_WITH_TIMEOUT(scenes_->hasTrayHost(), 5000);
    main.showNormal();
    main.close();
    QTest::qWait(300);
    EXPECT_FALSE(main.isVisible());

    watcher.reset();
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible() && main.isMinimized(), 10000);
}

} // namespace
} // namespace vantorel::testing
