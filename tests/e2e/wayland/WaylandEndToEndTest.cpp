// The whole product on a Wayland desktop: the real `vantorel` on Xwayland, a phone (the
// command-line one) paired with it, and its scans typed through the desktop portal into a
// native Wayland window that has the keyboard, byte for byte, or refused where they must be.

#include "WaylandAppFixture.h"
#include "app/runtime/QSettingsBackingStore.h"
#include "app/ui/app/WindowPairing.h"
#include "support/WaylandTarget.h"
#include "support/wayland/CompositorKeyboard.h"

#include <QTimer>

#include <regex>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::startsWith;
using testing::WaylandTarget;

class WaylandEndToEndTest : public testing::WaylandAppFixture {
  protected:
    // Its main window takes the keyboard when it shows; the test's window comes after it.
    void startInWayland() {
        WaylandAppFixture::startInWayland();
        testing::settle(500ms);
    }
};

TEST_F(WaylandEndToEndTest, ScansReachTheNativeWindowInFrontByteForByteOrAreRefused) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings([](AppSettings& settings) {
        settings.characterSet = OutputCharacterSet::unicode;
        settings.outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
        settings.typingSpeed = TypingSpeed::fast;
        settings.notice = NoticeMode::off;
        settings.hudMode = HUDMode::never;
        settings.soundStyle = SoundStyle::off;
        settings.blockedApps.push_back(blockedAppID);
    });

    // Never granted: the app waits for the user, and a scan is refused as not typed.
    startInWayland();
    std::optional<WaylandTarget> first(std::in_place, WaylandTarget::Options{}, pump());
    ASSERT_TRUE(first->ready()) << first->failure();
    testing::settle(1s);
    EXPECT_EQ(portal.calls("Start"), 0u) << "nobody asked, so no dialog";
    std::vector<std::string> refused = send({"4006381333931"});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(startsWith(refused[0], "4006381333931\tlogged\tnoAccessibility")) << refused[0];
    EXPECT_EQ(first->text(pump()), "");
    stopApp();
    first.reset();

    // Granted once, in an earlier run: the app asks the desktop at its start.
    std::make_shared<QSettingsBackingStore>(settingsFile())->set(true, "remoteDesktopGranted");
    startInWayland();
    ASSERT_TRUE(testing::settleUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; }, 20s))
        << "the app asked the portal " << portal.calls("RemoteDesktop.CreateSession") << " times";
    // A new window: the compositor gives it the keyboard that the app's window took.
    WaylandTarget notes({}, pump());
    ASSERT_TRUE(notes.ready()) << notes.failure();
    // The grant lands a moment after the start; until then the phone hears "not typed", and
    // sends again.
    std::string answers;
    ASSERT_TRUE(startsWith(sendUntilTyped("HELLO-42", answers), "HELLO-42\ttyped")) << answers;
    std::string expected = "HELLO-42\t1\n";
    EXPECT_TRUE(notes.waitForText(expected, 10s, WaylandTarget::Field::text, pump()))
        << "the first scan after the grant, whole: " << notes.lastText() << "\nanswers:\n"
        << answers;

    const std::vector<std::string> codes{"Grüße-é", "Жук", "日本語", "😀", "a😀é"};
    const std::vector<std::string> typed = send(codes, {"--pause", "50"});
    ASSERT_EQ(typed.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_TRUE(startsWith(typed[i], codes[i] + "\ttyped")) << typed[i];
        expected += codes[i] + "\t1\n";
    }
    EXPECT_TRUE(notes.waitForText(expected, 10s, WaylandTarget::Field::text, pump())) << notes.lastText();

    // A scan the phone sends again is answered again, never typed again.
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::vector<std::string> once = send({"4006381333931"}, {"--id", id});
    ASSERT_EQ(once.size(), 1u);
    EXPECT_TRUE(startsWith(once[0], "4006381333931\ttyped")) << once[0];
    expected += "4006381333931\t1\n";
    EXPECT_EQ(send({"4006381333931"}, {"--id", id}), once);
    testing::settle(1s);
    EXPECT_TRUE(notes.waitForText(expected, 5s, WaylandTarget::Field::text, pump())) << notes.lastText();

    // A password field in front holds scans back.
    ASSERT_TRUE(notes.focus(WaylandTarget::Field::password, pump()));
    testing::settle(500ms);
    const std::vector<std::string> secret = send({"5901234123457"});
    ASSERT_EQ(secret.size(), 1u);
    EXPECT_TRUE(startsWith(secret[0], "5901234123457\tlogged\tsecureInput")) << secret[0];
    EXPECT_EQ(notes.password(pump()), "");
    ASSERT_TRUE(notes.focus(WaylandTarget::Field::text, pump()));

    // An app on the block list in front: named by the desktop entry it was launched from.
    {
        WaylandTarget blocked(blockedAppWindow(), pump());
        ASSERT_TRUE(blocked.ready()) << blocked.failure();
        testing::settle(500ms);
        const std::vector<std::string> answer = send({"HELLO-43"});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(startsWith(answer[0], "HELLO-43\tlogged\tblockedApp\tBlocked Notes")) << answer[0];
        EXPECT_EQ(blocked.text(pump()), "");
    }

    // The desktop ends the grant: scans are refused as not typed, never lost in silence.
    ASSERT_TRUE(notes.activate(pump()));
    EXPECT_EQ(portal.closeSessions("RemoteDesktop"), 1u);
    testing::settle(500ms);
    const std::vector<std::string> ended = send({"HELLO-44"});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(startsWith(ended[0], "HELLO-44\tlogged\tnoAccessibility")) << ended[0];
    EXPECT_EQ(notes.text(pump()), expected);

    // The next start restores the grant with the token kept in the settings: no dialog. Scans
    // are pasted now: through the app's clipboard on the X server and the portal's paste key.
    stopApp();
    changeSettings([](AppSettings& settings) { settings.outputMode = OutputMode::paste; });
    startInWayland();
    WaylandTarget again({}, pump());
    ASSERT_TRUE(again.ready()) << again.failure();
    std::string pasteAnswers;
    ASSERT_TRUE(startsWith(sendUntilTyped("Pasted-東京-😀", pasteAnswers), "Pasted-東京-😀\ttyped"))
        << pasteAnswers;
    EXPECT_TRUE(again.waitForText("Pasted-東京-😀\t1\n", 10s, WaylandTarget::Field::text, pump()))
        << again.lastText() << "\nanswers:\n"
        << pasteAnswers;
    EXPECT_EQ(portal.calls("Restored"), 1u) << "started with the kept token, without a dialog";
}

// The desktop ends the session in the middle of a slow scan: what went before arrived, the rest
// was refused, and the phone (and so the log) hears exactly how many characters the window got.
TEST_F(WaylandEndToEndTest, ASessionEndedMidScanCountsTheCharactersThatArrived) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    std::optional<WaylandTarget> target;
    ASSERT_NO_FATAL_FAILURE(startTypingCarefully(target));
    WaylandTarget& notes = *target;

    // About three seconds of typing; the desktop ends the session a moment in.
    std::string code;
    for (int i = 0; i < 20; ++i) {
        code += "0123456789";
    }
    std::uint32_t closed = 0;
    QTimer::singleShot(800ms, [&] { closed = portal.closeSessions("RemoteDesktop"); });
    const std::vector<std::string> answer = send({code});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(closed, 1u) << "the scan was over before the session ended";
    std::smatch count;
    ASSERT_TRUE(std::regex_search(answer[0], count, std::regex("\tinterrupted after ([0-9]+) characters")))
        << answer[0];
    const std::size_t arrived = std::stoul(count[1].str());
    EXPECT_GT(arrived, 0u) << answer[0];
    EXPECT_LT(arrived, code.size()) << answer[0];
    // Late keys would show by now.
    testing::settle(1s);
    EXPECT_EQ(notes.text(pump()), code.substr(0, arrived)) << answer[0];
}

// An app that is busy when it comes to the front tells the accessibility bus so only when it gets
// round to it. Under a block list a scan that comes meanwhile waits for its name, and a blocked
// app is refused; without a block list nothing waits for a window that never tells.
TEST_F(WaylandEndToEndTest, ABusyBlockedAppInFrontIsRefusedAndAWindowThatNeverTellsIsTypedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockList);
    ASSERT_NO_FATAL_FAILURE(startGranted());

    WaylandTarget blocked(blockedAppWindow(), pump());
    ASSERT_TRUE(blocked.ready()) << blocked.failure();
    int scan = 0;
    for (const auto frozen : {1000ms, 2000ms}) {
        SCOPED_TRACE("frozen for " + std::to_string(frozen.count()) + " ms");
        // A window in front of it, typed into.
        std::optional<WaylandTarget> notes(std::in_place, WaylandTarget::Options{}, pump());
        ASSERT_TRUE(notes->ready()) << notes->failure();
        std::string answers;
        ASSERT_TRUE(startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) << answers;
        ASSERT_TRUE(notes->waitForText("READY", 10s, WaylandTarget::Field::text, pump()))
            << notes->lastText();

        // Busy from just before the window in front closes, which hands it the keyboard, until
        // `frozen` after.
        ASSERT_EQ(blocked.request("freeze " + std::to_string((frozen + 100ms).count()), pump()), "frozen");
        notes.reset();
        testing::settle(400ms);
        const std::string code = "BUSY-" + std::to_string(++scan);
        const std::vector<std::string> answer = send({code});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(startsWith(answer[0], code + "\tlogged\tblockedApp\tBlocked Notes")) << answer[0];
        EXPECT_EQ(blocked.text(pump()), "");
    }

    // No block list: a window that is not on the accessibility bus at all takes the keyboard.
    stopApp();
    changeSettings([](AppSettings& settings) { settings.blockedApps.clear(); });
    startInWayland();
    ASSERT_TRUE(testing::settleUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; }, 20s));
    WaylandTarget notes({}, pump());
    ASSERT_TRUE(notes.ready()) << notes.failure();
    std::string answers;
    ASSERT_TRUE(startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) << answers;

    WaylandTarget::Options silentOptions;
    silentOptions.environment = {"AT_SPI_BUS_ADDRESS=unix:path=/nonexistent/at-spi-bus"};
    silentOptions.keysFile = sandbox.folder.path() / "silent-keys";
    WaylandTarget silent(silentOptions, pump());
    ASSERT_TRUE(silent.ready()) << silent.failure();
    const auto switched = std::chrono::steady_clock::now().time_since_epoch();
    testing::settle(400ms);
    const std::vector<std::string> answer = send({"SILENT-1"});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(startsWith(answer[0], "SILENT-1\ttyped")) << answer[0];
    EXPECT_NE(answer[0].find("Unknown app"), std::string::npos) << "the window told the bus: " << answer[0];
    EXPECT_TRUE(silent.waitForText("SILENT-1", 10s, WaylandTarget::Field::text, pump())) << silent.lastText();
    const std::vector<long long> keys = silent.keyTimes();
    ASSERT_FALSE(keys.empty());
    // Today's wait for a name is half a second after the switch; a busy app's would be seconds.
    EXPECT_LT(std::chrono::nanoseconds(keys.front()) - switched, 2500ms);
}

// B is busy when it comes to the front, so its first claim goes unanswered; C comes to the front
// meanwhile; then the user comes back to B, which answers at once now: B is named then, and a
// blocked B refused, not typed into when the wait for it ends.
TEST_F(WaylandEndToEndTest, AnAppBusyOnceIsNamedWhenTheUserComesBackToIt) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockList);
    ASSERT_NO_FATAL_FAILURE(startGranted());

    WaylandTarget blocked(blockedAppWindow(), pump());
    ASSERT_TRUE(blocked.ready()) << blocked.failure();
    std::optional<WaylandTarget> first(std::in_place, WaylandTarget::Options{}, pump());
    ASSERT_TRUE(first->ready()) << first->failure();
    testing::settle(300ms);

    // B gets the keyboard back, tells the bus, and is busy past the wait for its answer.
    ASSERT_EQ(blocked.request("freeze-when-active 2500", pump()), "armed");
    const auto switched = std::chrono::steady_clock::now();
    first.reset();
    testing::settle(500ms);
    std::optional<WaylandTarget> other(std::in_place, WaylandTarget::Options{}, pump());
    ASSERT_TRUE(other->ready()) << other->failure();
    testing::settle(std::chrono::duration_cast<std::chrono::milliseconds>(switched + 3000ms -
                                                                          std::chrono::steady_clock::now()));

    // Back to B.
    other.reset();
    const auto back = std::chrono::steady_clock::now();
    testing::settle(300ms);
    const std::vector<std::string> answer = send({"BACK-1"});
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], "BACK-1\tlogged\tblockedApp\tBlocked Notes");
    EXPECT_LT(answered - back, 1500ms) << "the scan waited for B to be named";
    EXPECT_EQ(blocked.text(pump()), "");
}

// The app's own window steps aside, minimised or closed as with Alt+F4, and the compositor
// hands the keyboard back to the app that had it: with the app's windows on the accessibility
// bus (as with a screen reader, or the desktop's accessibility on), that app is named on the
// first scan, and a blocked one busy across the switch is refused.
TEST_F(WaylandEndToEndTest, TheAppBehindTheAppsOwnWindowIsNamedOnceItStepsAside) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockList);
    QProcessEnvironment accessible;
    accessible.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(startGranted(accessible));
    testing::CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.failure();

    struct Case {
        const char* name;
        bool closed; // else minimised
        bool blocked;
    };
    int scan = 0;
    for (const Case& c : {Case{"minimised, to an app", false, false}, Case{"closed, to an app", true, false},
                          Case{"minimised, to a busy blocked app", false, true},
                          Case{"closed, to a busy blocked app", true, true}}) {
        SCOPED_TRACE(c.name);
        WaylandTarget app(c.blocked ? blockedAppWindow() : WaylandTarget::Options{}, pump());
        ASSERT_TRUE(app.ready()) << app.failure();
        testing::settle(300ms);
        ASSERT_TRUE(showAppWindow()) << "the app's window did not come to the front";
        testing::settle(300ms);
        if (c.blocked) {
            // It tells the bus it has the keyboard, then is busy past the wait for its answer.
            ASSERT_EQ(app.request("freeze-when-active 3000", pump()), "armed");
        }
        if (c.closed) {
            ASSERT_TRUE(keyboard.press(testing::CompositorKeyboard::alt, testing::CompositorKeyboard::f4))
                << keyboard.failure();
        } else {
            ASSERT_TRUE(minimiseAppWindow());
        }
        testing::settle(400ms);
        const std::string code = "ASIDE-" + std::to_string(++scan);
        const std::vector<std::string> answer = send({code});
        ASSERT_EQ(answer.size(), 1u);
        if (c.blocked) {
            EXPECT_EQ(answer[0], code + "\tlogged\tblockedApp\tBlocked Notes");
            EXPECT_EQ(app.text(pump()), "");
        } else {
            EXPECT_EQ(answer[0], code + "\ttyped\t\twayland-target-window");
            EXPECT_TRUE(app.waitForText(code, 10s, WaylandTarget::Field::text, pump())) << app.lastText();
        }
    }
}

} // namespace
} // namespace vantorel
