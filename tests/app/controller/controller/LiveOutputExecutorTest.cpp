/*
 * Checks which layout calls LiveOutputExecutor makes, in which order and on which thread. The
 * executor gets a function that carries work to the GUI thread; the fixture replaces it by a
 * direct call that raises a flag and counts, so most tests need no second thread. The last test
 * uses the real blocking call between two threads. Sleeps go to a manual clock, which records them
 * instead of waiting.
 */
#include "app/controller/LiveOutputExecutor.h"

#include "../../output/OutputFakes.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using testing::FakePasteboard;
using testing::FakePoster;
using testing::ManualClock;

// Logs every layout call, and whether it ran inside the GUI-thread hop.
class FakeLayouts final : public KeyboardLayouts {
  public:
    // Hands out the stored pointer itself, so a test can compare identity and not just content.
    std::shared_ptr<const KeyMap> currentKeyMap() const override { return map; }
    std::optional<bool> currentInputSourceIsASCIICapable() const override { return asciiCapable; }
    InputSourceSwitch switchToASCII() override {
        // A call made outside the hop leaves a different text in the log, so comparing calls
        // checks the order and the thread rule together.
        calls.push_back(std::string("switch") + (*onGui ? "" : " off the GUI thread"));
        return switchAnswer;
    }
    void restoreSaved() override {
        calls.push_back(std::string("restore") + (*onGui ? "" : " off the GUI thread"));
    }
    void reload() override { calls.push_back(std::string("reload") + (*onGui ? "" : " off the GUI thread")); }

    // Must point to a live flag before the first switch, restore or reload, since those read
    // through it.
    const bool* onGui = nullptr;
    std::shared_ptr<const KeyMap> map = std::make_shared<KeyMap>();
    std::optional<bool> asciiCapable = true;
    InputSourceSwitch switchAnswer = InputSourceSwitch::switched;
    std::vector<std::string> calls;
};

struct ExecutorFixture : ::testing::Test {
    // The body runs after all members exist, so the flag is in place before a test makes the first
    // layout call.
    ExecutorFixture() { layouts.onGui = &onGui; }

    FakePoster poster;
    FakePasteboard pasteboard;
    FakeLayouts layouts;
    ManualClock clock;
    bool onGui = false;
    int hops = 0;
    // Declared last because it is built from the fakes above. The hop runs the work at once on the
    // calling thread, and onGui is true just for that time.
    LiveOutputExecutor executor{poster, &pasteboard, layouts, clock,
                                [this](const std::function<void()>& work) {
                                    ++hops;
                                    onGui = true;
                                    work();
                                    onGui = false;
                                }};
};

TEST_F(ExecutorFixture, ASuccessfulSwitchWaitsThenReloadsTheMapOnTheGuiThread) {
    EXPECT_EQ(executor.switchToASCII(), InputSourceSwitch::switched);
    EXPECT_EQ(layouts.calls, (std::vector<std::string>{"switch", "reload"}));
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50)}));
    // One hop for the switch and one for the reload. With a single hop the 50 ms wait would have
    // to sit inside it and hold up the GUI thread.
    EXPECT_EQ(hops, 2);
}

// After notNeeded or failed the layout is the same as before, so there is no new map to reload and
// nothing to wait for.
TEST_F(ExecutorFixture, AnyOtherSwitchAnswerReturnsAtOnce) {
    for (InputSourceSwitch answer : {InputSourceSwitch::notNeeded, InputSourceSwitch::failed}) {
        layouts.calls.clear();
        layouts.switchAnswer = answer;
        EXPECT_EQ(executor.switchToASCII(), answer);
        EXPECT_EQ(layouts.calls, (std::vector<std::string>{"switch"}));
    }
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ExecutorFixture, RestorePutsTheSavedLayoutBackAndAlwaysReloads) {
    executor.restoreInputSource();
    EXPECT_EQ(layouts.calls, (std::vector<std::string>{"restore", "reload"}));
    // Restore and reload share one hop, with no wait between them.
    EXPECT_EQ(hops, 1);
}

TEST_F(ExecutorFixture, TypesThroughItsOwnEngineAndAnswersWithTheLayoutsMap) {
    auto map = std::make_shared<KeyMap>();
    map->strokes.emplace("a", KeyStroke{0, false});
    map->layoutID = "us";
    layouts.map = map;
    EXPECT_EQ(executor.currentKeyMap(), map);
    // An unknown answer must come through as unknown and not turn into false.
    layouts.asciiCapable = std::nullopt;
    EXPECT_EQ(executor.currentInputSourceIsASCIICapable(), std::nullopt);

    TypingRequest request;
    // The map has a stroke for "a" but none for "b"; both characters must still be counted as
    // typed.
    request.steps.push_back(TypingStep::text("ab"));
    request.keyMap = map;
    // The check lets typing proceed whenever it is asked, and an empty stop token can never
    // request a stop, so the request runs to its end.
    TypingResult result = executor.perform(
        request, [](bool) { return TypingCheckResult::proceed; }, std::stop_token{});
    EXPECT_EQ(result.result, TypingCheckResult::proceed);
    EXPECT_EQ(result.count, 2);
    ASSERT_EQ(poster.posts.size(), 2u);
    EXPECT_EQ(poster.posts[0].unicode, u"a");
}

// The pipeline calls from its output thread; the layout work must still run on the GUI thread.
TEST(LiveOutputExecutorThreads, AnOutputThreadsSwitchRunsOnTheGuiThread) {
    FakePoster poster;
    FakeLayouts layouts;
    // Fixed to true because this test proves the thread by its id instead of by the flag.
    const bool onGui = true;
    layouts.onGui = &onGui;
    // Filled on the GUI thread while the output thread is blocked in its call, and read after the
    // join, so it needs no lock.
    std::vector<std::thread::id> threads;
    ManualClock clock;
    // Lives in the test's thread, which therefore plays the GUI thread: the blocking call runs its
    // work where this object lives.
    QObject context;
    LiveOutputExecutor executor(poster, nullptr, layouts, clock, [&](const std::function<void()>& work) {
        LiveOutputExecutor::blockingCallOn (&context)([&] {
            threads.push_back(std::this_thread::get_id());
            work();
        });
    });

    std::atomic<bool> done = false;
    // A plain variable is enough: the output thread writes it, and the test reads it after the
    // join.
    InputSourceSwitch outcome = InputSourceSwitch::failed;
    std::thread output([&] {
        outcome = executor.switchToASCII();
        executor.restoreInputSource();
        done = true;
    });
    // The output thread blocks in each hop until this thread handles events. Joining without this
    // loop would leave both threads waiting for each other.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    output.join();
    EXPECT_EQ(outcome, InputSourceSwitch::switched);
    EXPECT_EQ(layouts.calls, (std::vector<std::string>{"switch", "reload", "restore", "reload"}));
    // Three hops for four layout calls: the switch, its reload, and then restore and reload
    // together.
    EXPECT_EQ(threads, (std::vector<std::thread::id>(3, std::this_thread::get_id())));
}

} // namespace
} // namespace vantorel
