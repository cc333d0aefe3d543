// The app's tray panel open on a Wayland desktop: the panel is a window on Xwayland, and Qt
// grabs the keyboard there for it.

#include "WaylandAppFixture.h"
#include "app/ui/app/WindowPairing.h"
#include "support/StatusNotifierWatcher.h"
#include "support/WaylandTarget.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "support/XServerKeys.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

class WaylandTrayPanelTest : public testing::WaylandAppFixture {
  protected:
    // The icon's item once it came to the tray, with the app started as a kept grant; empty
    // when it did not come.
    QString startWithIcon(testing::StatusNotifierWatcher& tray) {
        const qsizetype itemsBefore = tray.items().size();
        startGranted();
        if (!testing::settleUntil([&] { return tray.items().size() > itemsBefore; }, 10s)) {
            return {};
        }
        return tray.items().back();
    }

    // `late`: the desktop hands the keys on late and in bursts.
    void panelOpenedMidScan(bool late);
};

// A scan that comes while the panel is open over the app's window would reach the panel: it is
// refused as Vantorel in front, not as a password field.
TEST_F(WaylandTrayPanelTest, WithThePanelOpenAScanIsRefusedAsVantorelInFrontOrTypedIntoANativeWindow) {
    testing::StatusNotifierWatcher tray;
    ASSERT_TRUE(tray.start());
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockList);
    const QString item = startWithIcon(tray);
    ASSERT_FALSE(item.isEmpty()) << "the app's icon did not come to the tray";

    const std::vector<std::string> before = send({"PANEL-0"});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], "PANEL-0\tlogged\tblockedApp\tVantorel") << "its main window is in front";

    ASSERT_TRUE(testing::StatusNotifierWatcher::activate(item));
    testing::settle(500ms);
    const std::vector<std::string> open = send({"PANEL-1"});
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0], "PANEL-1\tlogged\tblockedApp\tVantorel");
    ASSERT_TRUE(testing::StatusNotifierWatcher::activate(item));
    testing::settle(500ms);

    // Over a native window that has the keyboard, the panel's grab on Xwayland holds none of its
    // keys: the scan is typed there.
    testing::WaylandTarget target(testing::WaylandTarget::Options{}, pump());
    ASSERT_TRUE(target.ready()) << target.failure();
    testing::settle(500ms);
    ASSERT_TRUE(testing::StatusNotifierWatcher::activate(item));
    testing::settle(500ms);
    ASSERT_TRUE(target.active(pump()));
    const std::vector<std::string> over = send({"PANEL-2"});
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0], "PANEL-2\ttyped\t\twayland-target-window");
    EXPECT_TRUE(target.waitForText("PANEL-2", 10s, testing::WaylandTarget::Field::text, pump()))
        << target.lastText();
}

// The panel opened while a long scan is typed into an X window: the keys already on their way
// reach that window before the panel takes the keyboard, none lands in the panel, and the phone
// hears the run cut after as many characters as the window got. Also on a desktop that hands
// the keys on late and in bursts.
TEST_F(WaylandTrayPanelTest, ThePanelOpenedWhileAScanIsTypedIntoAnXWindowTakesNoneOfItsKeys) {
    panelOpenedMidScan(false);
}

TEST_F(WaylandTrayPanelTest, ThePanelOpenedMidScanTakesNoneOfTheKeysADesktopHandsOnLate) {
    panelOpenedMidScan(true);
}

void WaylandTrayPanelTest::panelOpenedMidScan(bool late) {
    testing::StatusNotifierWatcher tray;
    ASSERT_TRUE(tray.start());
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings([](AppSettings& settings) {
        blockList(settings);
        // Slow enough that the panel opens half-way, fast enough that keys are on their way.
        settings.typingSpeed = TypingSpeed::normal;
    });
    const QString item = startWithIcon(tray);
    ASSERT_FALSE(item.isEmpty()) << "the app's icon did not come to the tray";

    testing::WaylandTarget::Options options;
    options.onX = true;
    options.title = "X target";
    options.keysFile = sandbox.folder.path() / "x-target-keys";
    testing::WaylandTarget target(options, pump());
    ASSERT_TRUE(target.ready()) << target.failure();
    std::string answers;
    ASSERT_TRUE(testing::startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) << answers;
    ASSERT_TRUE(target.waitForText("READY", 10s, testing::WaylandTarget::Field::text, pump())) << target.lastText();
    ASSERT_TRUE(target.clear(pump()));

    if (late) {
        portal.deliverLate(30, 300);
    }
    testing::XKeyPresses presses(session->xDisplay, session->xAuthority);
    ASSERT_TRUE(presses.ready());
    const long pressesBefore = presses.count();
    const std::size_t targetPressesBefore = target.keyTimes().size();

    // Lower-case letters and digits: one key press each, no modifier.
    std::string code;
    while (code.size() < 320) {
        code += "panel" + std::to_string(code.size()) + "x";
    }
    testing::PhoneProcess phone = testing::PhoneProcess::send(phoneFolder(), "127.0.0.1", {code});
    // Opened as the tray's click opens it, once the scan is well under way.
    ASSERT_TRUE(testing::settleUntil(
        [&] { return target.text(pump()).value_or(std::string()).size() >= 20; }, 20s))
        << target.lastText();
    ASSERT_TRUE(testing::StatusNotifierWatcher::activate(item));
    const testing::PhoneProcess::Ended ended = phone.wait(30s, pump());
    ASSERT_EQ(ended.status, 0) << ended.err;
    ASSERT_EQ(ended.out.size(), 1u);
    const std::string& answer = ended.out[0];

    // Keys that lag would show by now.
    testing::settle(1s);
    const std::string arrived = target.text(pump()).value_or("?");
    const std::string marker = "\tinterrupted after ";
    const std::size_t at = answer.find(marker);
    ASSERT_NE(at, std::string::npos) << "the run was not cut: " << answer << "; the window got " << arrived.size();
    const long told = std::atol(answer.c_str() + at + marker.size());
    EXPECT_FALSE(testing::startsWith(answer, code + "\ttyped")) << answer;
    EXPECT_EQ(static_cast<long>(arrived.size()), told) << answer;
    EXPECT_EQ(arrived, code.substr(0, arrived.size()));
    // Every press Xwayland took went to the window: none to the panel.
    EXPECT_EQ(presses.count() - pressesBefore, static_cast<long>(target.keyTimes().size() - targetPressesBefore))
        << answer << "; the window got " << arrived.size();
}

} // namespace
} // namespace vantorel
