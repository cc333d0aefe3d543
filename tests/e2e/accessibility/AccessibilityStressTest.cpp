// The real `vantorel` on a Wayland desktop with a screen reader reading it: while scans come
// (typed after a countdown, or refused after the waiting notice because a block-listed app was
// busy across the switch), the heads-up panel shows, changes and hides, and windows and pages
// open and close, a client of the accessibility bus reads every event's object and walks every
// window, asking for children by number as a reader does after counting them. The app must
// answer it all and keep running.

#include "../wayland/WaylandAppFixture.h"
#include "ScreenReader.h"
#include "app/ui/app/WindowPairing.h"
#include "support/WaylandTarget.h"

#include <set>
#include <sstream>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::ScreenReader;
using testing::startsWith;
using testing::WaylandTarget;

class AccessibilityStressTest : public testing::WaylandAppFixture {
  protected:
    void TearDown() override {
        reader.reset();
        WaylandAppFixture::TearDown();
    }

    // Presses as soon as the reader finds it (a window may take a moment to come).
    bool pressSoon(const std::string& role, const std::string& name) {
        return testing::settleUntil([&] { return reader->press(role, name); }, 10s);
    }

    // Whether the app still runs and the reader never lost it; what was asked of it when it went.
    ::testing::AssertionResult alive() const {
        const ScreenReader::Tally tally = reader->tally();
        if (app.state() == QProcess::Running && tally.lost.empty()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the app " << (app.state() == QProcess::Running ? "stopped answering" : "ended")
               << " (exit " << app.exitCode() << (app.exitStatus() == QProcess::CrashExit ? ", crashed" : "")
               << "); the reader last asked: " << tally.lost;
    }

    std::unique_ptr<ScreenReader> reader;
};

TEST_F(AccessibilityStressTest, AScreenReaderReadsTheAppWhileScansComeAndWindowsOpenAndClose) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings([](AppSettings& settings) {
        blockList(settings);
        // A countdown before every scan: the panel takes clicks and shows Cancel, then not.
        settings.notice = NoticeMode::everyScan;
        settings.hudMode = HUDMode::always;
    });
    QProcessEnvironment screenReaderSession;
    screenReaderSession.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(startGranted(screenReaderSession));
    reader = std::make_unique<ScreenReader>(static_cast<pid_t>(app.processId()));

    const std::vector<std::string> pages = {"Devices", "Log", "Overview"};
    std::ostringstream answers;
    for (std::size_t round = 0; round < pages.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // Windows open and close, pages come and go, as a reader's user moves around.
        EXPECT_TRUE(pressSoon("menu item", pages[round])) << "no " << pages[round] << " page";
        if (pages[round] != "Log") {
            EXPECT_TRUE(pressSoon("push button", "Pair iPhone…"));
            EXPECT_TRUE(pressSoon("push button", "Cancel")) << "no pairing sheet to close";
        }
        ASSERT_TRUE(alive());

        // The block-listed app's window, then one in front of it: a scan typed there after its
        // countdown.
        WaylandTarget blocked(blockedAppWindow(), pump());
        ASSERT_TRUE(blocked.ready()) << blocked.failure();
        std::optional<WaylandTarget> notes(std::in_place, WaylandTarget::Options{}, pump());
        ASSERT_TRUE(notes->ready()) << notes->failure();
        std::string typed;
        sendUntilTyped("READ-" + std::to_string(round + 1), typed, 15s);
        answers << typed;
        ASSERT_TRUE(alive());

        // Busy from just before the window in front closes, which hands it the keyboard: a scan
        // waits for its name with the waiting notice up, then is refused.
        ASSERT_EQ(blocked.request("freeze 2100", pump()), "frozen");
        notes.reset();
        testing::settle(400ms);
        const std::vector<std::string> refused = send({"BUSY-" + std::to_string(round + 1)});
        ASSERT_EQ(refused.size(), 1u);
        answers << refused[0] << "\n";
        EXPECT_TRUE(startsWith(refused[0], "BUSY-" + std::to_string(round + 1) + "\tlogged\tblockedApp"))
            << refused[0];
        ASSERT_TRUE(alive());
    }
    // The last panel fades and goes while the reader reads on; on a loaded machine its walks
    // are slower, so it is given time to finish more of them than there were rounds.
    testing::settle(3500ms);
    EXPECT_TRUE(testing::settleUntil([&] { return reader->tally().walks > long(pages.size()); }, 60s))
        << "the reader never got round the windows";
    ASSERT_TRUE(alive());

    const ScreenReader::Tally tally = reader->tally();
    const std::set<std::string> names = reader->namesRead();
    EXPECT_GT(tally.events, 0) << "the app told the reader nothing";
    for (const std::string& notice :
         {std::string("Waiting for the app in front to respond"),
          std::string("Not typed — Blocked Notes is blocked in Safety settings")}) {
        EXPECT_TRUE(names.count(notice)) << "never read from the panel: " << notice << "\nanswers:\n"
                                         << answers.str();
    }
}

} // namespace
} // namespace vantorel
