// "Allow Typing" on a Wayland desktop, pressed as a person does it: the real `vantorel` starts on
// Xwayland with no grant, the keyboard (the compositor's own, so that the app's window gets the
// keys as from a person) moves to the button and presses it, and the stand-in portal answers for
// the user in the desktop's dialog. What the app then shows is read from the accessibility bus,
// as a screen reader reads it, and pictures of its window go into the build folder.

#include "WaylandAppFixture.h"
#include "app/runtime/QSettingsBackingStore.h"
#include "app/ui/Screenshots.h"
#include "app/ui/app/WindowPairing.h"
#include "support/WaylandTarget.h"
#include "support/wayland/AccessibleApp.h"
#include "support/wayland/CompositorKeyboard.h"

#include <QImage>

#include <X11/Xauth.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::AccessibleApp;
using testing::CompositorKeyboard;
using testing::startsWith;
using testing::WaylandTarget;

const std::string button = "push button";
const std::string label = "label";
// More than any window of the app has controls to Tab through.
constexpr int maximumTabs = 40;

// The X server's cookie for `display` (":N") from an authority file (mutter's names no display:
// it serves any); none when it holds none.
std::optional<std::pair<std::string, std::string>> cookie(const std::string& authority,
                                                          const std::string& display) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(authority.c_str(), "rb"), &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    const std::string number = display.substr(display.find(':') + 1);
    while (Xauth* entry = XauReadAuth(file.get())) {
        std::unique_ptr<Xauth, decltype(&XauDisposeAuth)> kept(entry, &XauDisposeAuth);
        const std::string entryNumber(entry->number, entry->number_length);
        if (entryNumber.empty() || entryNumber == number) {
            return std::make_pair(std::string(entry->name, entry->name_length),
                                  std::string(entry->data, entry->data_length));
        }
    }
    return std::nullopt;
}

// The window's picture as the X server holds it; a null image when it cannot be had.
QImage windowImage(const testing::WaylandSession& session, unsigned long window) {
    std::optional<std::pair<std::string, std::string>> auth = cookie(session.xAuthority, session.xDisplay);
    xcb_auth_info_t info{};
    if (auth) {
        info.namelen = static_cast<int>(auth->first.size());
        info.name = auth->first.data();
        info.datalen = static_cast<int>(auth->second.size());
        info.data = auth->second.data();
    }
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect_to_display_with_auth_info(session.xDisplay.c_str(), auth ? &info : nullptr, nullptr),
        &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), id), nullptr),
        &std::free);
    if (!geometry) {
        return {};
    }
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr),
        &std::free);
    const std::size_t pixels = std::size_t{geometry->width} * geometry->height;
    if (!image || (image->depth != 24 && image->depth != 32) ||
        static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != pixels * 4) {
        return {};
    }
    // 32 bits a pixel, 0xAARRGGBB in the machine's order, as QImage's RGB32 has them.
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, geometry->width * 4,
                  QImage::Format_RGB32)
        .copy();
}

// Whether the window in front was named by the first scan the app could type: the ones before
// it found typing not yet allowed, none took the window for an unknown app or for this app's.
::testing::AssertionResult namedOnItsFirstScan(const std::string& answers, const std::string& code) {
    std::istringstream lines(answers);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
    }
    const bool waitedForTyping =
        std::all_of(all.begin(), all.empty() ? all.end() : all.end() - 1,
                    [&](const std::string& line) { return line == code + "\tlogged\tnoAccessibility"; });
    if (!all.empty() && waitedForTyping && all.back() == code + "\ttyped\t\twayland-target-window") {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "answers:\n" << answers;
}

class WaylandAllowTypingTest : public testing::WaylandAppFixture {
  protected:
    void TearDown() override {
        keyboard.reset();
        windows.reset();
        WaylandAppFixture::TearDown();
    }

    // On the accessibility bus as with a screen reader running.
    void startInWayland() {
        QProcessEnvironment screenReader;
        screenReader.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_NO_FATAL_FAILURE(WaylandAppFixture::startInWayland(screenReader));
        windows = std::make_unique<AccessibleApp>(static_cast<pid_t>(app.processId()));
        keyboard = std::make_unique<CompositorKeyboard>();
        ASSERT_TRUE(keyboard->ready()) << keyboard->failure();
    }

    // Whether the app's windows show all of these (role, text) at once, within the limit.
    ::testing::AssertionResult showsSoon(const std::vector<std::pair<std::string, std::string>>& wanted,
                                         std::chrono::milliseconds limit = 10s) {
        std::vector<AccessibleApp::Element> shown;
        const auto all = [&] {
            shown = windows->shown();
            for (const auto& [role, name] : wanted) {
                if (std::find_if(shown.begin(), shown.end(), [&](const AccessibleApp::Element& element) {
                        return element.role == role && element.name == name;
                    }) == shown.end()) {
                    return false;
                }
            }
            return true;
        };
        if (testing::settleUntil(all, limit)) {
            return ::testing::AssertionSuccess();
        }
        std::ostringstream missing;
        for (const auto& [role, name] : wanted) {
            missing << role << " '" << name << "' ";
        }
        return ::testing::AssertionFailure() << "wanted " << missing.str() << "among:\n" << shown;
    }

    bool showsNow(const std::string& role, const std::string& name) { return windows->shows(role, name); }

    // Tab until the button has the keyboard focus, as a person without a mouse does, then
    // Space: the keys reach the app's window through the compositor, as a person's do.
    ::testing::AssertionResult press(const std::string& name) {
        std::ostringstream path;
        for (int tabs = 0; tabs <= maximumTabs; ++tabs) {
            const std::optional<AccessibleApp::Element> now = windows->focused();
            if (now && now->role == button && now->name == name) {
                if (!now->enabled) {
                    return ::testing::AssertionFailure() << "'" << name << "' has the focus but is disabled";
                }
                if (!keyboard->press(CompositorKeyboard::space)) {
                    return ::testing::AssertionFailure() << keyboard->failure();
                }
                return ::testing::AssertionSuccess();
            }
            path << (now ? now->role + " '" + now->name + "'" : std::string("(nothing)")) << "\n";
            if (!keyboard->press(CompositorKeyboard::tab)) {
                return ::testing::AssertionFailure() << keyboard->failure();
            }
            // A Tab lost on its way is pressed again once this has waited.
            testing::settleUntil([&] { return windows->focused() != now; }, 2s);
        }
        return ::testing::AssertionFailure() << "Tab never reached '" << name << "'; the focus went:\n"
                                             << path.str() << "shown:\n"
                                             << windows->shown();
    }

    // Scans typed fast as code, Tab, quantity, Enter, with no notice, panel or sound in the way.
    void typeQuicklyAndQuietly() {
        changeSettings([](AppSettings& settings) {
            settings.outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
            settings.typingSpeed = TypingSpeed::fast;
            settings.notice = NoticeMode::off;
            settings.hudMode = HUDMode::never;
            settings.soundStyle = SoundStyle::off;
        });
    }

    // A picture of the main window (or another of that title) in the build folder, for a person
    // to look at.
    void screenshot(const char* name, const std::string& title = "^Vantorel$") {
        testing::settle(300ms); // the last paint
        const QImage image = windowImage(*session, window(title));
        ASSERT_FALSE(image.isNull()) << "no picture of the main window";
        const QString path = testing::screenshotPath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    // Whether the next start asks the desktop again by itself.
    bool grantKept() const {
        return std::make_shared<QSettingsBackingStore>(settingsFile())
            ->object("remoteDesktopGranted")
            .has_value();
    }

    std::unique_ptr<AccessibleApp> windows;
    std::unique_ptr<CompositorKeyboard> keyboard;
};

TEST_F(WaylandAllowTypingTest, TheUserRefusesInTheWelcomeThenAllowsFromTheOverviewAndScansAreTyped) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    typeQuicklyAndQuietly();

    // On Wayland, never granted: the welcome starts over at its typing step.
    startInWayland();
    ASSERT_TRUE(showsSoon({{label, "Allow Vantorel to type"}, {button, "Allow Typing"}}));
    // The desktop's dialog for the pause shortcut comes first, at the start; the user allows it.
    ASSERT_TRUE(testing::settleUntil([&] { return portal.calls("Dialog") == 1; }))
        << portal.calls("BindShortcuts") << " shortcut bindings";
    EXPECT_EQ(portal.calls("Start"), 0u) << "nobody asked for typing yet";

    // Phase 1: the user asks, and says no in the desktop's dialog.
    portal.queueAnswer(testing::StandInPortal::refuse);
    ASSERT_TRUE(press("Allow Typing"));
    EXPECT_TRUE(showsSoon({{label, "The desktop didn't allow typing. Click Ask Again, then allow the "
                                   "keyboard in its dialog."},
                           {button, "Ask Again"}}));
    EXPECT_EQ(portal.calls("Dialog"), 2u);
    EXPECT_FALSE(showsNow(button, "Allow Typing"));
    screenshot("wayland-typing-refused-welcome.png");
    EXPECT_FALSE(grantKept());

    // On through the welcome without typing, to the main window's overview; the pairing page
    // offers another phone.
    for (const char* page : {"Let your iPhone find this computer", "Pair your iPhone", "Try it"}) {
        ASSERT_TRUE(press("Continue"));
        ASSERT_TRUE(showsSoon({{label, page}})) << "after Continue";
    }
    ASSERT_TRUE(press("Done"));
    ASSERT_TRUE(showsSoon({{label, "Typing not allowed"},
                           {label, "The desktop didn't allow Vantorel to type. Scans are logged, not typed."},
                           {button, "Ask Again…"}}));
    screenshot("wayland-typing-refused-overview.png");
    // As it says: logged, not typed.
    const std::vector<std::string> refused = send({"4006381333931"});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(startsWith(refused[0], "4006381333931\tlogged\tnoAccessibility")) << refused[0];

    // Phase 2: the user asks again from the overview, and allows it this time.
    ASSERT_TRUE(press("Ask Again…"));
    ASSERT_TRUE(showsSoon({{label, "Waiting for iPhone"}, {button, "Pause"}}));
    EXPECT_FALSE(showsNow(button, "Ask Again…"));
    EXPECT_FALSE(showsNow(label, "Typing not allowed"));
    EXPECT_EQ(portal.calls("Dialog"), 3u);
    EXPECT_EQ(portal.liveSessions("RemoteDesktop"), 1u);
    EXPECT_TRUE(grantKept());
    screenshot("wayland-typing-allowed.png");

    // A native Wayland window takes the keyboard; the phone's scan is typed into it.
    keyboard.reset();
    WaylandTarget notes({}, pump());
    ASSERT_TRUE(notes.ready()) << notes.failure();
    // The app learns which window is in front from the accessibility bus (and the X server that
    // its own window left) a moment after the compositor switched: the first scan waits for
    // that, and names the window.
    std::string answers;
    ASSERT_TRUE(startsWith(sendUntilTyped("HELLO-42", answers), "HELLO-42\ttyped")) << answers;
    EXPECT_TRUE(namedOnItsFirstScan(answers, "HELLO-42"));
    EXPECT_TRUE(notes.waitForText("HELLO-42\t1\n", 10s, WaylandTarget::Field::text, pump()))
        << notes.lastText() << "\nanswers:\n"
        << answers;
}

// At login the desktop's portal often starts after the app: the pause key is missing at first,
// and the General tab says so; once the portal is on the bus the app asks for the key by itself
// and the tab follows.
TEST_F(WaylandAllowTypingTest, APortalThatComesAfterTheAppGivesThePauseKeyThen) {
    changeSettings([](AppSettings& settings) {
        settings.welcomeCompleted = true;
        settings.notice = NoticeMode::off;
        settings.hudMode = HUDMode::never;
        settings.soundStyle = SoundStyle::off;
    });
    portal.away(3000);
    ASSERT_NO_FATAL_FAILURE(startInWayland());
    ASSERT_TRUE(showsSoon({{"menu item", "File"}}));
    ASSERT_TRUE(keyboard->press(CompositorKeyboard::control, CompositorKeyboard::comma))
        << keyboard->failure();
    const std::string missing = "The shortcut Ctrl+Alt+Super+P is not available on this desktop.";
    if (portal.calls("BindShortcuts") == 0) {
        EXPECT_TRUE(showsSoon({{label, "Ctrl+Alt+Super+P"}, {label, missing}}, 2s));
        screenshot("wayland-pause-key-missing.png", "^Settings$");
    }

    ASSERT_TRUE(testing::settleUntil([&] { return portal.calls("BindShortcuts") == 1; }, 15s))
        << "the app never asked the portal that came";
    ASSERT_TRUE(showsSoon({{label, "Ctrl+Alt+Super+P"}}));
    EXPECT_TRUE(testing::settleUntil([&] { return !showsNow(label, missing); }, 10s))
        << "the General tab still says the key is missing";
    screenshot("wayland-pause-key-late-portal.png", "^Settings$");

    EXPECT_EQ(portal.activateShortcut("pause"), 1u) << "the app's key is bound";
}

// At login the desktop's portal often starts after the app. While it is missing the app says it
// waits for the desktop (never that this desktop lacks one, never to change session); when it
// comes, the app goes on: a kept grant is restored without a dialog, otherwise the user is
// offered to allow typing as usual. A portal that restarts later takes the kept grant up again.
TEST_F(WaylandAllowTypingTest, APortalThatComesAfterTheAppStartsTypingThen) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    typeQuicklyAndQuietly();
    // Whether the app's windows advised another session or a desktop without a portal at any
    // look until `until` held; what they said then.
    const auto adviceUntil = [&](const std::function<bool()>& until) {
        std::string advice;
        const bool held = testing::settleUntil(
            [&] {
                for (const AccessibleApp::Element& element : windows->shown()) {
                    if (element.name.find("X11") != std::string::npos ||
                        element.name.find("no remote desktop portal") != std::string::npos) {
                        advice = element.name;
                    }
                }
                return until();
            },
            20s);
        EXPECT_TRUE(held) << "the portal never came";
        return advice;
    };
    const std::string waiting = "Waiting for the desktop to start its remote desktop portal; after logging "
                                "in it can take a moment. Vantorel goes on when it's there.";

    // Never granted: the welcome's typing step waits for the portal, then offers to ask it.
    portal.away(4000);
    ASSERT_NO_FATAL_FAILURE(startInWayland());
    EXPECT_TRUE(showsSoon({{label, waiting}}, 3s));
    EXPECT_EQ(adviceUntil([&] { return portal.calls("BindShortcuts") >= 1; }), "");
    ASSERT_TRUE(showsSoon({{button, "Allow Typing"}}));
    EXPECT_EQ(portal.calls("Start"), 0u) << "nobody asked for typing yet";
    ASSERT_TRUE(press("Allow Typing"));
    ASSERT_TRUE(testing::settleUntil([&] { return grantKept(); }, 10s));
    stopApp();

    // Granted before: the overview waits for the desktop, and the grant comes back without a
    // dialog once the portal is there.
    changeSettings([](AppSettings& settings) { settings.welcomeCompleted = true; });
    portal.away(4000);
    ASSERT_NO_FATAL_FAILURE(startInWayland());
    EXPECT_TRUE(showsSoon({{label, "Waiting for the desktop"},
                           {label, "The desktop hasn't started its remote desktop portal yet. After logging "
                                   "in, this can take a moment."}},
                          3s));
    screenshot("wayland-overview-waiting-for-portal.png");
    EXPECT_EQ(adviceUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; }), "");
    EXPECT_TRUE(showsSoon({{label, "Waiting for iPhone"}}));
    screenshot("wayland-overview-portal-came.png");
    EXPECT_EQ(portal.calls("Restored"), 1u) << "the kept grant, without a dialog";
    EXPECT_EQ(portal.calls("Start"), 2u);

    keyboard.reset();
    WaylandTarget notes({}, pump());
    ASSERT_TRUE(notes.ready()) << notes.failure();
    std::string answers;
    ASSERT_TRUE(startsWith(sendUntilTyped("LATE-PORTAL", answers), "LATE-PORTAL\ttyped")) << answers;
    EXPECT_TRUE(namedOnItsFirstScan(answers, "LATE-PORTAL"));
    std::string expected = "LATE-PORTAL\t1\n";
    EXPECT_TRUE(notes.waitForText(expected, 10s, WaylandTarget::Field::text, pump()))
        << notes.lastText() << "\nanswers:\n"
        << answers;

    // The portal starts again: the kept grant is taken up again, and the next scan is typed.
    portal.restart();
    EXPECT_EQ(adviceUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; }), "");
    answers.clear();
    ASSERT_TRUE(startsWith(sendUntilTyped("AFTER-RESTART", answers), "AFTER-RESTART\ttyped")) << answers;
    EXPECT_TRUE(namedOnItsFirstScan(answers, "AFTER-RESTART"));
    expected += "AFTER-RESTART\t1\n";
    EXPECT_TRUE(notes.waitForText(expected, 10s, WaylandTarget::Field::text, pump()))
        << notes.lastText() << "\nanswers:\n"
        << answers;
    EXPECT_FALSE(showsNow(label, "Typing stopped by the desktop"));
}

} // namespace
} // namespace vantorel
