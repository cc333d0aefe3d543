#include "app/ui/tray/TrayIcon.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/tray/MenuBarLabel.h"
#include "app/ui/tray/TrayHost.h"

#include "app/controller/controller/ControllerFixture.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vantorel {
namespace {

class TrayIconTest : public testing::ControllerFixture {
  protected:
    std::unique_ptr<TrayIcon> makeTray() {
        host = std::make_unique<TrayHost>(std::chrono::milliseconds(100));
        return std::make_unique<TrayIcon>(controller(), *host, MenuBarCommands{},
                                          std::make_shared<SystemTextClipboard>(),
                                          [this] { ++noTrayNotices; });
    }
    std::unique_ptr<TrayHost> host;
    int noTrayNotices = 0;
};

QVariant itemProperty(const QString& item, const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    // The item answers on this thread: keep its events flowing while waiting.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The item as a tray host sees it: registered with the watcher, named, with the tooltip and an
// icon that follows the flash.
TEST_F(TrayIconTest, RegistersWithTheTrayHostAndFlashes) {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    testing::StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

    controller().setAccessibilityTrusted(true);
    controller().setDevices({testing::makeDevice("Ana", 0x11)});
    AppSettings settings = controller().settings();
    settings.paused = true;
    controller().setSettings(settings);

    auto tray = makeTray();
    EXPECT_EQ(noTrayNotices, 0);
    EXPECT_TRUE(tray->isShown());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.items().size(), 1, 5000);
    const QString item = watcher.items().constFirst();

    EXPECT_EQ(itemProperty(item, "IconName").toString(), MenuBarLabel::iconName("pause.circle"));
    const QVariant toolTip = itemProperty(item, "ToolTip");
    EXPECT_TRUE(toolTip.isValid());
    const QDBusArgument toolTipStruct = toolTip.value<QDBusArgument>();
    QString tipIcon;
    QString tipTitle;
    toolTipStruct.beginStructure();
    toolTipStruct >> tipIcon;
    toolTipStruct.beginArray();
    while (!toolTipStruct.atEnd()) {
        toolTipStruct.beginStructure();
        int width = 0;
        int height = 0;
        QByteArray pixels;
        toolTipStruct >> width >> height >> pixels;
        toolTipStruct.endStructure();
    }
    toolTipStruct.endArray();
    toolTipStruct >> tipTitle;
    EXPECT_EQ(tipTitle, "Vantorel");

    controller().setMenuBarFlash(MenuBarFlash::problem);
    EXPECT_EQ(tray->symbol(), "exclamationmark.triangle");
    QTRY_COMPARE_WITH_TIMEOUT(itemProperty(item, "IconName").toString(),
                              MenuBarLabel::iconName("exclamationmark.triangle"), 2000);
    controller().setMenuBarFlash(std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(itemProperty(item, "IconName").toString(),
                              MenuBarLabel::iconName("pause.circle"), 2000);
    tray.reset();
}

TEST_F(TrayIconTest, WithoutATraySaysSoOnceAndKeepsRunning) {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    auto tray = makeTray();
    if (host->isPresent()) {
        GTEST_SKIP() << "this desktop has a tray";
    }
    EXPECT_FALSE(tray->isShown());
    EXPECT_EQ(noTrayNotices, 1);
    EXPECT_FALSE(controller().isTrayIconShown()) << "the close notice points to the taskbar";
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // The icon still follows the state, ready for the panel and the flash.
    controller().setMenuBarFlash(MenuBarFlash::typed);
    EXPECT_EQ(tray->symbol(), "checkmark.circle");
    EXPECT_EQ(noTrayNotices, 1);
}

// GNOME with an AppIndicator extension turned on after login: the icon follows the host.
TEST_F(TrayIconTest, ATrayHostThatComesLaterGetsTheIconAndOneThatGoesTakesIt) {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    auto tray = makeTray();
    ASSERT_FALSE(host->isPresent()) << "the test desktop starts without a tray";
    ASSERT_FALSE(tray->isShown());

    auto watcher = std::make_unique<testing::StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    QTRY_VERIFY_WITH_TIMEOUT(tray->isShown(), 5000);
    EXPECT_TRUE(controller().isTrayIconShown());
    QTRY_COMPARE_WITH_TIMEOUT(watcher->items().size(), 1, 5000);

    watcher.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!tray->isShown(), 5000);
    EXPECT_FALSE(controller().isTrayIconShown());
    EXPECT_EQ(noTrayNotices, 1);
}

// Each control of `window` that took the focus, with whether the window had the keyboard by then.
class FocusTaken : public QObject {
  public:
    explicit FocusTaken(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    std::vector<std::pair<QObject*, bool>> taken;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::FocusIn && widget != nullptr && widget->window() == &window_) {
            taken.emplace_back(object, QGuiApplication::focusWindow() == window_.windowHandle());
        }
        return false;
    }

  private:
    QWidget& window_;
};

// Opened from the keyboard (a tray host's Enter on the icon) or a menu, the panel's first control
// has the focus, so a screen reader reads it and Space works, also on the next opening after the
// focus moved on. The focus comes once the panel's window is active: before, a screen reader says
// the control and then the window again, as if the focus had left it.
TEST_F(TrayIconTest, ThePanelOpensWithItsFirstControlFocusedAndSpaceWorks) {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    auto tray = makeTray();
    MenuBarView& panel = tray->panel();
    ASSERT_FALSE(controller().settings().paused);
    FocusTaken focus(panel);
    using Taken = std::vector<std::pair<QObject*, bool>>;

    tray->togglePanel();
    ASSERT_TRUE(panel.isVisible());
    ASSERT_NE(panel.windowHandle(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(panel.focusWidget(), panel.pauseSwitch(), 2000);
    EXPECT_EQ(focus.taken, (Taken{{panel.pauseSwitch(), true}}));
    // The key as the window gets it: it goes to whatever has the focus there.
    QTest::keyClick(panel.windowHandle(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(controller().settings().paused, 2000);

    panel.afterScanSegments().front()->setFocus();
    focus.taken.clear();
    tray->togglePanel();
    ASSERT_FALSE(panel.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() != panel.windowHandle(), 2000);
    tray->togglePanel();
    ASSERT_TRUE(panel.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(panel.focusWidget(), panel.pauseSwitch(), 2000);
    // Nothing else in the panel took it on the way, the segment that had it last time included.
    EXPECT_EQ(focus.taken, (Taken{{panel.pauseSwitch(), true}}));
    QTest::keyClick(panel.windowHandle(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!controller().settings().paused, 2000);
    tray->togglePanel();
}

} // namespace
} // namespace vantorel
