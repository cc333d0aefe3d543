// The app's tray panel open on a Wayland desktop: the panel is a window on Xwayland, and Qt
// grabs the keyboard there for it.

#include "WaylandAppFixture.h"
#include "app/ui/app/WindowPairing.h"
#include "support/StatusNotifierWatcher.h"
#include "support/WaylandTarget.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

class WaylandTrayPanelTest : public testing::WaylandAppFixture {
  protected:
    // A click on the app's icon, as the tray host passes it on.
    static bool clickIcon(const QString& item) {
        QDBusMessage activate = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
        activate << 0 << 0;
        return QDBusConnection::sessionBus().call(activate, QDBus::Block, 5000).type() ==
               QDBusMessage::ReplyMessage;
    }
};

// A scan that comes while the panel is open over the app's window would reach the panel: it is
// refused as Vantorel in front, not as a password field.
TEST_F(WaylandTrayPanelTest, WithThePanelOpenAScanIsRefusedAsVantorelInFrontOrTypedIntoANativeWindow) {
    testing::StatusNotifierWatcher tray;
    ASSERT_TRUE(tray.start());
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockList);
    const qsizetype itemsBefore = tray.items().size();
    ASSERT_NO_FATAL_FAILURE(startGranted());
    ASSERT_TRUE(testing::settleUntil([&] { return tray.items().size() > itemsBefore; }, 10s))
        << "the app's icon did not come to the tray";
    const QString item = tray.items().back();

    const std::vector<std::string> before = send({"PANEL-0"});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], "PANEL-0\tlogged\tblockedApp\tVantorel") << "its main window is in front";

    ASSERT_TRUE(clickIcon(item));
    testing::settle(500ms);
    const std::vector<std::string> open = send({"PANEL-1"});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0], "PANEL-1\tlogged\tblockedApp\tVantorel");
    ASSERT_TRUE(clickIcon(item));
    testing::settle(500ms);

    // Over a native window that has the keyboard, the panel's grab on Xwayland holds none of its
    // keys: the scan is typed there.
    testing::WaylandTarget target(testing::WaylandTarget::Options{}, pump());
    ASSERT_TRUE(target.ready()) << target.failure();
    testing::settle(500ms);
    ASSERT_TRUE(clickIcon(item));
    testing::settle(500ms);
    ASSERT_TRUE(target.active(pump()));
    const std::vector<std::string> over = send({"PANEL-2"});
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0], "PANEL-2\ttyped\t\twayland-target-window");
    EXPECT_TRUE(target.waitForText("PANEL-2", 10s, testing::WaylandTarget::Field::text, pump()))
        << target.lastText();
}

} // namespace
} // namespace vantorel
