/*
 * Checks that a countdown call blocking on another thread gets its answer from a HUDController
 * living on the GUI thread. The test body is the GUI thread: it starts the call in output_, waits
 * until the controller counts, triggers one way of ending and collects the result. It has to keep
 * processing events through QTest while it waits, because work handed over from the other thread
 * runs only then. The countdown itself moves only with the ManualScheduler.
 */
#include "app/output/widgets/HUDNoticePresenter.h"

#include "ManualScheduler.h"
#include "app/output/HUDContent.h"
#include "app/output/widgets/HUDController.h"
#include "app/output/widgets/HUDModel.h"
#include "support/TestServices.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// The pipeline's side: an output thread waits on the countdown while the GUI thread runs it.
class HUDNoticePresenterTest : public ::testing::Test {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }

    void startCountdown(std::int64_t seconds) {
        output_ = std::jthread([this, seconds] {
            // answer_ is a plain bool, written before the atomic answered_ is set. Reading it is
            // sound only after answered_ is seen true or the thread is joined.
            answer_ =
                presenter_.countdown(CountdownNotice{seconds, "TextEdit", "Pixel", false}, stop_.get_token());
            answered_ = true;
        });
    }
    bool waitForAnswer() {
        // Waits with events running before it joins; joining first would block the very thread the
        // answer may depend on. Needs a startCountdown() before it, since a thread that never
        // started cannot be joined.
        const bool answered = QTest::qWaitFor([&] { return answered_.load(); }, 5000);
        if (!answered) {
            stop_.request_stop(); // so that the join below cannot hang
            (void)QTest::qWaitFor([&] { return answered_.load(); }, 5000);
        }
        output_.join();
        // Still the result of the first wait: an answer that came only after the emergency stop
        // counts as a failure.
        return answered;
    }
    bool waitUntilCounting() {
        return QTest::qWaitFor([&] { return hud_->isCountingDown(); }, 5000);
    }

    testing::ManualScheduler scheduler_;
    // Held by pointer so that a test can destroy the controller while the presenter and the
    // waiting thread live on.
    std::unique_ptr<HUDController> hud_ = std::make_unique<HUDController>(scheduler_, [] { return true; });
    HUDNoticePresenter presenter_{*hud_};
    std::stop_source stop_;
    std::jthread output_;
    std::atomic<bool> answered_ = false;
    bool answer_ = false;
};

TEST_F(HUDNoticePresenterTest, AnswersTrueWhenTheTimeRunsOut) {
    startCountdown(3);
    ASSERT_TRUE(waitUntilCounting());
    scheduler_.advance(2999ms);
    // Lets events run for a moment, so that an answer given too early would have arrived before
    // the check.
    QTest::qWait(20);
    EXPECT_FALSE(answered_);
    scheduler_.advance(1ms);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_TRUE(answer_);
}

TEST_F(HUDNoticePresenterTest, CancelCountdownAnswersFalse) {
    startCountdown(3);
    ASSERT_TRUE(waitUntilCounting());
    presenter_.cancelCountdown();
    EXPECT_TRUE(hud_->isCountingDown()); // a moment later, not inside the call
    ASSERT_TRUE(waitForAnswer());
    EXPECT_FALSE(answer_);
}

TEST_F(HUDNoticePresenterTest, AStopRequestAnswersFalse) {
    startCountdown(3);
    ASSERT_TRUE(waitUntilCounting());
    stop_.request_stop();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_FALSE(answer_);
    EXPECT_FALSE(hud_->isCountingDown());
}

TEST_F(HUDNoticePresenterTest, AStopBeforeTheCountdownShowsStillAnswersFalse) {
    stop_.request_stop();
    startCountdown(3);
    // The scheduler is never advanced, so this answer can only come from the stop request and not
    // from the time running out.
    ASSERT_TRUE(waitForAnswer());
    EXPECT_FALSE(answer_);
    EXPECT_FALSE(hud_->isCountingDown());
}

TEST_F(HUDNoticePresenterTest, AControllerThatGoesAwayAnswersFalse) {
    startCountdown(3);
    ASSERT_TRUE(waitUntilCounting());
    hud_.reset();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_FALSE(answer_);
}

// A scan that waits for the app in front to be named says so until the wait ends; what the scan
// then showed stays.
TEST_F(HUDNoticePresenterTest, TheWaitForTheAppInFrontShowsUntilItEnds) {
    const auto showsWaiting = [&] {
        return hud_->model().isVisible() && hud_->model().content() == HUDContent::waitingForFrontmost();
    };
    // The GUI thread is blocked in join() here and processes no events, so the call must hand its
    // work over and return without waiting for it.
    std::jthread([&] { presenter_.showWaitingForFrontmost(); }).join();
    ASSERT_TRUE(QTest::qWaitFor(showsWaiting, 5000));
    std::jthread([&] { presenter_.endWaitingForFrontmost(); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hud_->model().isVisible(); }, 5000));

    std::jthread([&] { presenter_.showWaitingForFrontmost(); }).join();
    ASSERT_TRUE(QTest::qWaitFor(showsWaiting, 5000));
    const HUDContent refused{.style = HUDContent::Style::warning,
                             .symbol = "exclamationmark.triangle.fill",
                             .message = "Not typed — Blocked Notes is blocked in Safety settings",
                             .duration = 3000ms};
    // Replaces the waiting notice before the wait ends; ending it may then hide nothing, since the
    // content is no longer its own.
    hud_->show(refused);
    std::jthread([&] { presenter_.endWaitingForFrontmost(); }).join();
    // Gives the handed-over work time to run; without it the checks could pass before anything had
    // happened. The 3000 ms of the refusal cannot run out, as the scheduler stands still.
    QTest::qWait(50);
    EXPECT_TRUE(hud_->model().isVisible());
    EXPECT_EQ(hud_->model().content(), refused);
}

} // namespace
} // namespace vantorel
