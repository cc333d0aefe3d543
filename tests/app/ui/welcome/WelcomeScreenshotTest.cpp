/*
 * Drives one welcome window through a fixed list of states and saves a picture of each. Every
 * entry changes the fixture's controller, and the window built on that controller is grabbed after
 * a pause. The entries share that controller and build on one another: one that sets no step is
 * drawn on the step an earlier entry left, so their order matters. The checks cover only that the
 * window appears and each image is saved, not what it shows.
 */
#include "app/ui/welcome/WelcomeFlow.h"

#include "support/TestServices.h"

#include "../../controller/controller/ControllerFixture.h"
#include "app/ui/Screenshots.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <vector>

namespace vantorel::testing {
namespace {

class WelcomeScreenshotTest : public ControllerFixture {};

// Writes welcome-<state>.png into the build folder for a person to look at.
TEST_F(WelcomeScreenshotTest, EveryStepInEachOfItsStates) {
    VANTOREL_REQUIRE_SERVICE("x11");

    struct Shot {
        const char* name;
        std::function<void()> arrange;
    };
    auto step = [this](WelcomeStep s) { controller().setWelcomeStep(s); };
    // Sets the access state and the trusted flag together so that they agree: the flag is true for
    // granted and false for the other states.
    const auto wayland = [this](TypingAccess::State state, bool grantKept = true) {
        controller().setTypingAccess({TypingAccess::Route::portal, state, grantKept});
        controller().setAccessibilityTrusted(state == TypingAccess::State::granted);
    };
    const std::vector<Shot> shots{
        {"accessibility-wayland-not-granted",
         [&] {
             step(WelcomeStep::accessibility);
             wayland(TypingAccess::State::notAsked);
         }},
        {"accessibility-wayland-asking-every-run", [&] { wayland(TypingAccess::State::asking, false); }},
        {"accessibility-wayland-waiting-for-desktop",
         [&] { wayland(TypingAccess::State::waitingForDesktop, false); }},
        {"accessibility-wayland-refused", [&] { wayland(TypingAccess::State::refused); }},
        {"accessibility-wayland-granted", [&] { wayland(TypingAccess::State::granted); }},
        {"accessibility-waiting",
         [&] {
             // Clears the portal route and the granted state left by the Wayland shots, which
             // would otherwise show up in this one.
             controller().setTypingAccess({});
             controller().setAccessibilityTrusted(false);
             step(WelcomeStep::accessibility);
         }},
        {"accessibility-allowed", [&] { controller().setAccessibilityTrusted(true); }},
        {"local-network", [&] { step(WelcomeStep::localNetwork); }},
        {"pair-code",
         [&] {
             step(WelcomeStep::pair);
             auto session = std::make_shared<PairingSession>();
             // The host and port appear both in the link and as arguments, so a change to one
             // needs the same change to the other.
             session->showCode(
                 "vantorel://pair?v=1&k=Qm9vdHN0cmFwcGVkIGtleSBmb3IgdGVzdHM&p=52801&h=192.168.1.20",
                 clock->now() + 287, {"192.168.1.20"}, 52801);
             controller().setPairing(session);
         }},
        {"pair-paired",
         [&] {
             // Takes away the session of the shot before, which would otherwise stay set beside
             // the new device.
             controller().setPairing(nullptr);
             controller().setDevices({makeDevice("Desk iPhone", 0x3f)});
         }},
        {"try-it-unpaired",
         [&] {
             controller().setDevices({});
             step(WelcomeStep::tryIt);
         }},
        {"try-it-works",
         [&] {
             controller().setDevices({makeDevice("Desk iPhone", 0x3f)});
             controller().setTryItCode("4006381333931");
         }},
        // A group separator and a Tab, which a plain desktop's fonts have no glyph for.
        {"try-it-control-characters",
         [&] {
             // The literal is split because a hex escape takes in every hex digit after it:
             // unsplit, \x1d would also swallow the 10ABC.
             controller().setTryItCode("(01)09501101\x1d"
                                       "10ABC\t42");
         }},
    };

    controller().setShowsWelcome(true);
    WelcomeServices services;
    services.requestAccessibility = [] {};
    services.setLoginItemEnabled = [](bool) {};
    services.launchLocationIsNormal = [] { return true; };
    WelcomeFlow flow(controller(), nullptr, services);
    flow.resize(flow.sizeHint());
    flow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flow));
    for (const Shot& shot : shots) {
        // Runs with the window already on screen, so each picture shows the flow after a live
        // change, not a freshly built one.
        shot.arrange();
        // Past the panel's fade-in.
        QTest::qWait(500);
        const QString path = testing::screenshotPath(QStringLiteral("welcome-%1.png").arg(shot.name));
        EXPECT_TRUE(flow.grab().toImage().save(path)) << shot.name;
    }
}

} // namespace
} // namespace vantorel::testing
