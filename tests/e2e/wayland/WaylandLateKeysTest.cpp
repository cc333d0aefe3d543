// The real app on a loaded Wayland desktop, whose compositor hands on the keys it took late and
// in bursts and whose X server is busy, typing into a window on Xwayland: every key the desktop took arrives
// once and in order, whatever the app checks meanwhile, and the phone hears as many characters as arrived.

#include "WaylandAppFixture.h"
#include "app/ui/app/WindowPairing.h"

// Last: Xlib's macros clash with Qt's names.
#include "support/XServerKeys.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::startsWith;
using testing::WaylandTarget;

// Held 3 to 30 ms, then handed on together, as by a compositor under load. The app sends each
// key once the one before it showed on the X server, so every key meets a hold of its own: a
// longer one only slows the run.
constexpr std::uint32_t leastLateness = 3;
constexpr std::uint32_t mostLateness = 30;

class WaylandLateKeysTest : public testing::WaylandAppFixture {
  protected:
    // The app typing carefully (the check for another app's grab runs often) into a window on
    // Xwayland that has the keyboard, past a first scan; then the desktop turns slow.
    // `ready`: what the template makes of a first scan, "READY".
    void startTypingIntoXWindow(const OutputTemplate& outputTemplate, const std::string& ready,
                                OutputMode mode = OutputMode::type) {
        ASSERT_NO_FATAL_FAILURE(pairOnX11());
        changeSettings([&](AppSettings& settings) {
            blockList(settings);
            settings.outputTemplate = outputTemplate;
            settings.outputMode = mode;
            settings.characterSet = OutputCharacterSet::unicode;
            settings.typingSpeed = TypingSpeed::careful;
        });
        ASSERT_NO_FATAL_FAILURE(startGranted());
        WaylandTarget::Options options;
        options.onX = true;
        options.title = "X target";
        options.keysFile = sandbox.folder.path() / "x-target-keys";
        target.emplace(options, pump());
        ASSERT_TRUE(target->ready()) << target->failure();
        std::string answers;
        ASSERT_TRUE(startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) << answers;
        ASSERT_TRUE(target->waitForText(ready, 10s, WaylandTarget::Field::text, pump()))
            << target->lastText();
        ASSERT_TRUE(target->clear(pump()));
        portal.deliverLate(leastLateness, mostLateness);
        load.emplace(session->xDisplay, session->xAuthority);
    }

    // Lower-case letters and digits: one key press each, no modifier.
    static std::string longCode(const std::string& stem, std::size_t length) {
        std::string code;
        while (code.size() < length) {
            code += stem + std::to_string(code.size()) + "x";
        }
        return code;
    }

    std::optional<WaylandTarget> target;
    std::optional<testing::XServerLoad> load;
};

TEST_F(WaylandLateKeysTest, EveryKeyTheDesktopTookReachesTheXWindowOnceAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(startTypingIntoXWindow(OutputTemplate::barcodeTabQuantityEnter(), "READY\t1\n"));
    testing::XKeyPresses presses(session->xDisplay, session->xAuthority);
    ASSERT_TRUE(presses.ready());
    const long pressesBefore = presses.count();
    const std::size_t targetPressesBefore = target->keyTimes().size();

    std::string expected;
    for (const std::string stem : {"late", "burst"}) {
        const std::string code = longCode(stem, 320);
        const std::vector<std::string> answer = send({code});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(startsWith(answer[0], code + "\ttyped")) << answer[0];
        expected += code + "\t1\n";
        EXPECT_TRUE(target->waitForText(expected, 20s, WaylandTarget::Field::text, pump()))
            << "got " << target->lastText().size() << " of " << expected.size()
            << " bytes: " << target->lastText();
    }
    // Every press Xwayland took went to the window: none to the check's own connection.
    EXPECT_EQ(presses.count() - pressesBefore,
              static_cast<long>(target->keyTimes().size() - targetPressesBefore));
}

// Pasted: the clipboard and the paste key, each key of which reaches the window.
TEST_F(WaylandLateKeysTest, PastedScansReachTheXWindowWhole) {
    ASSERT_NO_FATAL_FAILURE(
        startTypingIntoXWindow(OutputTemplate::barcodeTabQuantityEnter(), "READY\t1\n", OutputMode::paste));
    std::string expected;
    for (const std::string code : {"Pasted-東京-😀", "Grüße-é", "4006381333931"}) {
        const std::vector<std::string> answer = send({code});
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_TRUE(startsWith(answer[0], code + "\ttyped")) << answer[0];
        expected += code + "\t1\n";
    }
    EXPECT_TRUE(target->waitForText(expected, 20s, WaylandTarget::Field::text, pump())) << target->lastText();
}

// A password prompt grabs the keyboard mid-scan: the run stops, never told typed, the prompt gets
// at most the one key already on its way (one key call is in flight at a time), and the phone
// hears as many characters as reached the window in front.
TEST_F(WaylandLateKeysTest, AnotherAppsGrabMidScanStopsTheRunWithTheWindowsCharactersTold) {
    ASSERT_NO_FATAL_FAILURE(startTypingIntoXWindow(OutputTemplate::barcodeOnly(), "READY"));
    testing::XKeyPresses presses(session->xDisplay, session->xAuthority);
    ASSERT_TRUE(presses.ready());
    const long pressesBefore = presses.count();
    testing::XKeyboardGrabber prompt(session->xDisplay, session->xAuthority);

    // The prompt comes well into the scan, after many checks. One key call at a time, each
    // awaited, types a few characters a second on this slow desktop.
    const std::string code = longCode("prompt", 400);
    testing::PhoneProcess phone = testing::PhoneProcess::send(phoneFolder(), "127.0.0.1", {code});
    ASSERT_TRUE(
        testing::settleUntil([&] { return target->text(pump()).value_or(std::string()).size() >= 40; }, 60s))
        << target->lastText();
    // The app's own check may hold the keyboard for a moment.
    ASSERT_TRUE(testing::settleUntil([&] { return prompt.grab(); }, 5s));
    const testing::PhoneProcess::Ended ended = phone.wait(30s, pump());
    ASSERT_EQ(ended.status, 0) << ended.err;
    ASSERT_EQ(ended.out.size(), 1u);
    const std::string& answer = ended.out[0];
    const std::string marker = "\tinterrupted after ";
    const std::size_t at = answer.find(marker);
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_TRUE(startsWith(answer, code + "\tlogged\tsecureInput")) << answer;
    const long told = std::atol(answer.c_str() + at + marker.size());

    // The keys the desktop still held come in their time.
    std::string arrived;
    const auto reached = [&] {
        arrived = target->text(pump()).value_or("?");
        return static_cast<long>(arrived.size()) + prompt.presses();
    };
    testing::settleUntil([&] { return reached() >= told; }, 10s);
    testing::settle(500ms);
    const long promptGot = prompt.presses();
    EXPECT_EQ(static_cast<long>(target->text(pump()).value_or("?").size()), told)
        << answer << "; the window got " << arrived.size() << ", the prompt " << promptGot;
    EXPECT_LE(promptGot, 1) << "keys of the scan in the prompt";
    EXPECT_EQ(arrived, code.substr(0, arrived.size()));
    EXPECT_EQ(presses.count() - pressesBefore, told + promptGot) << "presses Xwayland saw";
}

} // namespace
} // namespace vantorel
