// Writes main-*.png into the build folder for a person to look at: the overview in three
// states and the devices page with two phones.
#include "app/ui/kit/StatusBadge.h"

#include "MainWindowFixture.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

class MainWindowScreenshotTest : public MainWindowFixture {
  protected:
    // Runs ahead of each test body, so the x11 service is asked for before a window is made.
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }

    // Saves the window as it stands now. The one thing checked is that the file could be written;
    // how it looks is left to the person.
    void shoot(const char* name) {
        QApplication::processEvents();
        // The first round of events lets pending changes create their badges, so the loop finds
        // them. The second lets the stilled badges settle before the picture is taken.
        for (StatusBadge* badge : window().findChildren<StatusBadge*>()) {
            badge->setReduceMotion(true); // a still frame
        }
        QApplication::processEvents();
        const QString path = testing::screenshotPath(name);
        // grab() renders the widget itself rather than copying the screen, so other windows in
        // front do not matter.
        EXPECT_TRUE(window().grab().toImage().save(path)) << name;
    }
};

TEST_F(MainWindowScreenshotTest, OverviewFirstRun) {
    showWindow();
    shoot("main-overview-first-run.png");
}

TEST_F(MainWindowScreenshotTest, OverviewReadyWithScans) {
    // Everything arrives while the window is up, as it does in use.
    showWindow();
    pair("Ana's iPhone", 0x11, true);
    TrustedDevice pixel = pair("Warehouse Pixel", 0x22, true);
    // pair() takes no platform or version, so the phone is stored a second time with both, under
    // the same id.
    pixel.platform = "Android 15";
    pixel.appVersion = "2.4.1";
    controller().deviceStore().upsert(pixel);
    controller().setDevices(controller().deviceStore().activeDevices());
    // Oldest first, from 300 down to 60 seconds ago, with different results and one link long
    // enough to be cut.
    addLogEntry("4006381333931", clock->now() - 300);
    addLogEntry("https://example.com/a-rather-long-link-that-is-cut-somewhere", clock->now() - 200,
                AckResult::logged);
    addLogEntry("0123456789012", clock->now() - 120, AckResult::rejected);
    addLogEntry("ABC-123", clock->now() - 60, AckResult::duplicate);
    // Set after the log: publishing the log recounts today's totals.
    DailyTotals today = controller().todayTotals();
    // Works on a copy of the present totals, so the day in it stays as the controller set it.
    today.typed = 1284;
    today.notTyped = 3;
    today.rejected = 1;
    controller().setTodayTotals(today);
    controller().setInputSource({"jp(kana)", "Japanese (Kana)", false});
    shoot("main-overview-ready.png");
}

TEST_F(MainWindowScreenshotTest, OverviewAccessibilityNeeded) {
    // Has to come before the first window() call, which reads it once.
    trusted = false;
    pair("Ana's iPhone", 0x11);
    addLogEntry("4006381333931", clock->now() - 300);
    showWindow();
    shoot("main-overview-accessibility.png");
}

TEST_F(MainWindowScreenshotTest, OverviewOnWaylandNotGrantedRefusedAndGranted) {
    trusted = false;
    pair("Ana's iPhone", 0x11, true);
    addLogEntry("4006381333931", clock->now() - 300);
    // The four pictures follow one request from not asked to granted in a single window, so they
    // also show that the card changes in place.
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::notAsked, true});
    showWindow();
    shoot("main-overview-wayland-not-granted.png");
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::waitingForDesktop, true});
    shoot("main-overview-wayland-waiting-for-desktop.png");
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::refused, true});
    shoot("main-overview-wayland-refused.png");
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::granted, true});
    // A grant changes two facts, the desktop's answer and the trusted flag that window() left
    // unset here; the last picture needs both.
    controller().setAccessibilityTrusted(true);
    shoot("main-overview-wayland-granted.png");
}

TEST_F(MainWindowScreenshotTest, DevicesWithTwoPhones) {
    pair("Ana's iPhone", 0x11, true);
    // The tags in the name should appear in the picture as plain characters. This phone is also
    // off, away and has a detail line, in contrast to the connected one above it.
    TrustedDevice hostile = makeDevice("<b>Boss</b> <img src=x>", 0x22, 1'700'000'500);
    hostile.enabled = false;
    hostile.lastSeenAt = clock->now() - 86400;
    hostile.platform = "iOS 18.2";
    hostile.appVersion = "2.4.1";
    controller().deviceStore().upsert(hostile);
    controller().setDevices(controller().deviceStore().activeDevices());
    controller().setSidebarSelection(SidebarItem::devices);
    showWindow();
    shoot("main-devices.png");
}

} // namespace
} // namespace vantorel::testing
