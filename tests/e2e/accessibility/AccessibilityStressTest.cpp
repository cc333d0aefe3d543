// The real `vantorel` with a screen reader reading it. On a Wayland desktop: while scans come
// (typed after a countdown, or refused after the waiting notice because a block-listed app was
// busy across the switch), the heads-up panel shows, changes and hides, and windows and pages
// open and close, a client of the accessibility bus reads every event's object and walks every
// window, asking for children by number as a reader does after counting them. On Wayland and on
// X11: the reader asks every item view about rows, columns, cells, children and the selection
// one past each of its counts, also after a list shrank under it (the log searched and cleared,
// apps taken off a list) while it held the count from before, and is told that the list changed.
// The app must answer it all and keep running.

#include "../wayland/WaylandAppFixture.h"
#include "ScreenReader.h"
#include "app/ui/app/WindowPairing.h"
#include "support/TestServices.h"
#include "support/WaylandTarget.h"

#include <signal.h>

#include <optional>
#include <set>
#include <sstream>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::PhoneProcess;
using testing::ScreenReader;
using testing::startsWith;
using testing::WaylandTarget;

std::string joined(const std::set<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

class ReaderFixture : public testing::WaylandAppFixture {
  protected:
    void TearDown() override {
        reader.reset();
        listener.reset();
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

    // The app started on Wayland as startGranted() does, its toolkit on the accessibility bus as
    // under a screen reader, and the reader reading it.
    void startGrantedUnderAReader() {
        QProcessEnvironment screenReaderSession;
        screenReaderSession.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_NO_FATAL_FAILURE(startGranted(screenReaderSession));
        reader = std::make_unique<ScreenReader>(static_cast<pid_t>(app.processId()));
    }

    // The apps on the block list, so that the list has rows to lose.
    static void blockThree(AppSettings& settings) {
        blockList(settings);
        settings.blockedApps = {blockedAppID, "dev.vantorel.test.Second", "dev.vantorel.test.Third"};
    }

    // The first item view of that role the reader finds.
    std::optional<ScreenReader::ItemView> itemView(const std::string& role) {
        for (const ScreenReader::ItemView& view : reader->itemViews()) {
            if (view.role == role) {
                return view;
            }
        }
        return std::nullopt;
    }

    // The list of the apps `blockThree` blocks, while it has them all.
    std::optional<ScreenReader::ItemView> blockedApps() {
        for (const ScreenReader::ItemView& view : reader->itemViews()) {
            if (view.role == "list" && view.rows == 3 &&
                reader->cellName(view, 0, 0).find(blockedAppID) != std::string::npos) {
                return view;
            }
        }
        return std::nullopt;
    }

    // Waits until the reader finds such an item view with at least `rows` rows.
    ScreenReader::ItemView waitForItemView(const std::string& role, int rows) {
        std::optional<ScreenReader::ItemView> found;
        testing::settleUntil(
            [&] {
                found = itemView(role);
                return found && found->rows >= rows;
            },
            20s);
        EXPECT_TRUE(found && found->rows >= rows) << "no " << role << " of " << rows << " rows";
        return found.value_or(ScreenReader::ItemView{});
    }

    // Asks `view` by the counts it has (which may be older than the view's) and expects nothing
    // of it past its ends.
    void expectNothingPast(const ScreenReader::ItemView& view) {
        const ScreenReader::PastTheEnd answers = reader->askPastTheEnd(view);
        EXPECT_GT(answers.asked, 0);
        std::ostringstream said;
        for (const std::string& answer : answers.said) {
            said << "  " << answer << "\n";
        }
        EXPECT_TRUE(answers.said.empty())
            << view.role << " '" << view.name << "' of " << view.rows << " rows and " << view.columns
            << " columns answered past its ends:\n"
            << said.str();
    }

    // Waits until the reader is told that the children of the object at `path` changed, after
    // `before` such changes.
    ::testing::AssertionResult toldOfChanges(const std::string& path, long before) {
        if (testing::settleUntil([&] { return reader->childrenChanges(path) > before; }, 10s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the reader was never told that the rows of " << path << " changed";
    }

    // The reader reads every item view, and the lists shrink while it holds their counts: the
    // log searched and cleared, apps taken off the block list. Expects the app paired, quiet and
    // with three apps on its block list, and running under `reader`.
    void readItemViewsWhileListsShrink() {
        const std::vector<std::string> codes = {"SHRINK-1", "SHRINK-2", "SHRINK-3",
                                                "SHRINK-4", "SHRINK-5", "SHRINK-6"};
        ASSERT_TRUE(pressSoon("menu item", "Log"));
        ASSERT_EQ(send(codes).size(), codes.size());
        ScreenReader::ItemView log = waitForItemView("table", static_cast<int>(codes.size()));
        ASSERT_FALSE(log.path.empty());
        for (const ScreenReader::ItemView& view : reader->itemViews()) {
            expectNothingPast(view);
        }
        ASSERT_TRUE(alive());

        // Searched for one code: one row left of six.
        long told = reader->childrenChanges(log.path);
        ASSERT_TRUE(reader->setEditableText("SHRINK-1"));
        EXPECT_TRUE(toldOfChanges(log.path, told));
        expectNothingPast(log);
        ASSERT_TRUE(alive());
        // In range the reader reads on.
        EXPECT_EQ(reader->cellName(log, 0, 2), "SHRINK-1");
        EXPECT_EQ(reader->columnHeaderName(log, 2), "Code");

        // All rows again, then none.
        ASSERT_TRUE(reader->setEditableText(""));
        log = waitForItemView("table", static_cast<int>(codes.size()));
        told = reader->childrenChanges(log.path);
        ASSERT_TRUE(reader->pressWithoutWaiting("push button", "Clear Log\u2026"));
        ASSERT_TRUE(pressSoon("push button", "Clear Log"));
        EXPECT_TRUE(toldOfChanges(log.path, told));
        expectNothingPast(log);
        ASSERT_TRUE(alive());

        // Two of the three blocked apps taken off the list.
        ASSERT_TRUE(testing::settleUntil(
            [&] {
                return reader->press("menu item", "Configure Vantorel\u2026") ||
                       reader->press("menu item", "Settings\u2026");
            },
            10s))
            << "no menu item for the settings";
        ASSERT_TRUE(pressSoon("page tab", "Safety"));
        std::optional<ScreenReader::ItemView> blocked;
        ASSERT_TRUE(testing::settleUntil([&] { return (blocked = blockedApps()).has_value(); }, 20s))
            << "no list of the three blocked apps";
        ASSERT_TRUE(reader->selectRow(*blocked, 0));
        ASSERT_TRUE(reader->selectRow(*blocked, 1));
        told = reader->childrenChanges(blocked->path);
        ASSERT_TRUE(pressSoon("push button", "Remove Selected Apps"));
        EXPECT_TRUE(toldOfChanges(blocked->path, told));
        expectNothingPast(*blocked);
        ASSERT_TRUE(alive());

        // Every item view there is now, the combo boxes' lists included.
        const std::vector<ScreenReader::ItemView> views = reader->itemViews();
        EXPECT_GE(views.size(), 4u) << "the reader found too few item views";
        for (const ScreenReader::ItemView& view : views) {
            expectNothingPast(view);
        }
        ASSERT_TRUE(alive());
    }

    // Whether the listening reader has heard that notice come on screen, read from the panel (a
    // notification) as a reader speaks it; what it heard besides goes into `heardNotices`.
    bool heardNotice(const std::string& text) {
        for (const ScreenReader::Heard& heard : listener->takeHeard()) {
            if (heard.event == ScreenReader::Heard::Event::shown && heard.object.role == "notification") {
                heardNotices.insert(heard.object.name);
            }
        }
        return heardNotices.count(text) > 0;
    }

    std::unique_ptr<ScreenReader> reader;
    // A second reader, on a thread and a connection of its own, that reads what comes on screen
    // as it comes, as a reader speaks a notice: the walking one, busy with its walks and every
    // event's object, may come to a fading notice only after it went.
    std::unique_ptr<ScreenReader> listener;
    std::set<std::string> heardNotices;
};

using AccessibilityStressTest = ReaderFixture;

TEST_F(AccessibilityStressTest, AScreenReaderReadsTheAppWhileScansComeAndWindowsOpenAndClose) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings([](AppSettings& settings) {
        blockList(settings);
        // A countdown before every scan: the panel takes clicks and shows Cancel, then not.
        settings.notice = NoticeMode::everyScan;
        settings.hudMode = HUDMode::always;
    });
    ASSERT_NO_FATAL_FAILURE(startGrantedUnderAReader());
    listener =
        std::make_unique<ScreenReader>(static_cast<pid_t>(app.processId()), ScreenReader::Reading::listening);
    const std::string waiting = "Waiting for the app in front to respond";
    const std::string refusedNotice = "Not typed — Blocked Notes is blocked in Safety settings";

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

        // Busy (stopped: it hears nothing, neither the compositor nor the accessibility bus) from
        // just before the window in front closes, which hands it the keyboard: a scan waits for
        // its name with the waiting notice up, then is refused. It stays busy until the notice
        // was heard, not for a fixed time: on a loaded machine the phone's scan may come only
        // after a fixed busy spell is over, and then no notice shows at all.
        heardNotices.erase(waiting);
        heardNotices.erase(refusedNotice);
        ASSERT_EQ(::kill(blocked.pid(), SIGSTOP), 0);
        notes.reset();
        testing::settle(400ms);
        const std::string busyCode = "BUSY-" + std::to_string(round + 1);
        PhoneProcess busy = PhoneProcess::send(phoneFolder(), "127.0.0.1", {busyCode});
        const bool waitingHeard = testing::settleUntil([&] { return heardNotice(waiting); }, 20s);
        ASSERT_EQ(::kill(blocked.pid(), SIGCONT), 0);
        const PhoneProcess::Ended refused = busy.wait(30s, pump());
        ASSERT_EQ(refused.out.size(), 1u) << refused.err;
        answers << refused.out[0] << "\n";
        EXPECT_TRUE(startsWith(refused.out[0], busyCode + "\tlogged\tblockedApp")) << refused.out[0];
        EXPECT_TRUE(waitingHeard) << "never read from the panel: " << waiting << "\nheard:\n"
                                  << joined(heardNotices) << "answers:\n"
                                  << answers.str();
        EXPECT_TRUE(testing::settleUntil([&] { return heardNotice(refusedNotice); }, 30s))
            << "never read from the panel: " << refusedNotice << "\nheard:\n"
            << joined(heardNotices) << "answers:\n"
            << answers.str();
        ASSERT_TRUE(alive());
    }
    // The last panel fades and goes while the reader reads on; on a loaded machine its walks
    // are slower (one took over 40 s beside a whole test run), so it is given time to finish
    // more of them than there were rounds: load may slow it, an app that stops answering fails.
    testing::settle(3500ms);
    EXPECT_TRUE(testing::settleUntil([&] { return reader->tally().walks > long(pages.size()); }, 180s))
        << "the reader never got round the windows: " << reader->tally().walks << " walks";
    ASSERT_TRUE(alive());

    const ScreenReader::Tally tally = reader->tally();
    EXPECT_GT(tally.events, 0) << "the app told the reader nothing";
}

TEST_F(AccessibilityStressTest, ItemViewsAnswerAReaderPastTheirEndsAsListsShrink) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockThree);
    ASSERT_NO_FATAL_FAILURE(startGrantedUnderAReader());
    readItemViewsWhileListsShrink();
}

// The app on the test X server, as on an X11 desktop.
class X11AccessibilityStressTest : public ReaderFixture {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        VANTOREL_REQUIRE_SERVICE("secrets");
        VANTOREL_REQUIRE_SERVICE("a11y");
    }
};

TEST_F(X11AccessibilityStressTest, ItemViewsAnswerAReaderPastTheirEndsAsListsShrink) {
    ASSERT_NO_FATAL_FAILURE(pairOnX11());
    changeSettings(blockThree);
    sandbox.environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_TRUE(sandbox.start(app));
    reader = std::make_unique<ScreenReader>(static_cast<pid_t>(app.processId()));
    readItemViewsWhileListsShrink();
}

} // namespace
} // namespace vantorel
