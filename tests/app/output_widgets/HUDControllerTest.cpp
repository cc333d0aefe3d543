/*
 * Checks what a HUDController shows, for how long, where its panel sits and how a countdown
 * answers. Time comes from a ManualScheduler, so a test moves to the exact millisecond before and
 * after an event instead of sleeping. The fixture's one controller is driven through show(),
 * hide(), countdown() and finishCountdown(), then read back through its model, panel and capsule.
 * A countdown replies through a callback that Replies records, and the tests demand exactly one
 * answer, whether time runs out, Cancel is pressed, another countdown starts or the controller is
 * destroyed.
 */
#include "app/output/widgets/HUDController.h"

#include "HUDTestContents.h"
#include "ManualScheduler.h"
#include "app/output/widgets/HUDCapsule.h"
#include "app/output/widgets/HUDPanel.h"
#include "app/output/widgets/HUDView.h"
#include "support/TestServices.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::batchProgress;
using testing::typedContent;
using testing::warningContent;

// Every answer a countdown gave.
struct Replies {
    // One entry for each call, so comparing with {true} or {false} also proves that the answer
    // came once and not twice.
    std::vector<bool> given;
    // The callback keeps a pointer to this object, so the countdown has to be over before a
    // Replies goes out of scope.
    HUDController::CountdownReply reply() {
        return [this](bool completed) { given.push_back(completed); };
    }
};

class HUDControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }

    bool panelShown() const { return hud_.panel() != nullptr && hud_.panel()->isVisible(); }
    // Gives no value when there is no content, when the model is hidden, and when the shown
    // content is not a countdown. The model can still hold content after hiding, hence the check
    // of isVisible().
    std::optional<std::int64_t> shownCountdown() {
        const std::optional<HUDContent>& content = hud_.model().content();
        return content && hud_.model().isVisible() ? content->countdown : std::nullopt;
    }
    // A failed ASSERT leaves only this helper; the calling test then goes on without a click and
    // fails at its own checks.
    void pressCancel() {
        ASSERT_NE(hud_.view()->capsule(), nullptr);
        ASSERT_NE(hud_.view()->capsule()->cancelButton(), nullptr);
        hud_.view()->capsule()->cancelButton()->click();
    }

    // Declared before hud_, which is built on it: members are destroyed in reverse order, so the
    // controller goes first.
    testing::ManualScheduler scheduler_;
    bool reduceMotion_ = false;
    // The setting is read through a callback, so a test can change reduceMotion_ after the
    // controller exists.
    HUDController hud_{scheduler_, [this] { return reduceMotion_; }};
};

TEST_F(HUDControllerTest, HidesAfterTheDurationAndTakesThePanelAwayAQuarterSecondLater) {
    hud_.show(typedContent("4006381333931", "TextEdit"));
    EXPECT_TRUE(hud_.model().isVisible());
    EXPECT_TRUE(panelShown());

    // typedContent lasts 1200 ms. At 1199 ms it must still show, and the next millisecond hides
    // the model, while the panel stays another 250 ms for the fade.
    scheduler_.advance(1199ms);
    EXPECT_TRUE(hud_.model().isVisible());
    scheduler_.advance(1ms);
    EXPECT_FALSE(hud_.model().isVisible());
    EXPECT_TRUE(panelShown()); // still fading out
    scheduler_.advance(249ms);
    EXPECT_TRUE(panelShown());
    scheduler_.advance(1ms);
    EXPECT_FALSE(panelShown());
}

TEST_F(HUDControllerTest, ANewContentReplacesTheOldOneAndItsTimer) {
    hud_.show(typedContent("A1", "TextEdit"));
    scheduler_.advance(1s);
    hud_.show(warningContent("Not typed — typing is turned off"));
    // The first content would have ended 200 ms after the second was shown. Lasting 2999 ms more
    // proves that its timer is gone and that the warning's 3000 ms count from its own show.
    scheduler_.advance(2999ms);
    EXPECT_TRUE(hud_.model().isVisible());
    EXPECT_EQ(hud_.model().content()->message, "Not typed — typing is turned off");
    scheduler_.advance(1ms);
    EXPECT_FALSE(hud_.model().isVisible());
}

TEST_F(HUDControllerTest, AContentWithoutDurationStays) {
    HUDContent paused = warningContent("Vantorel is paused");
    paused.duration.reset();
    hud_.show(paused);
    scheduler_.advance(10min);
    EXPECT_TRUE(hud_.model().isVisible());
    EXPECT_TRUE(panelShown());
}

TEST_F(HUDControllerTest, AShowWithinAQuarterSecondOfHideKeepsThePanel) {
    hud_.show(typedContent("A1", "TextEdit"));
    hud_.hide();
    scheduler_.advance(100ms);
    hud_.show(typedContent("A2", "TextEdit"));
    // The hide at 0 ms would take the panel away at 250 ms. This reaches 300 ms, past that point
    // but well inside the 1200 ms of the second content, so a removal left over from the hide
    // would be caught.
    scheduler_.advance(200ms);
    EXPECT_TRUE(panelShown());
    EXPECT_TRUE(hud_.model().isVisible());
}

TEST_F(HUDControllerTest, MotionFollowsTheReduceMotionSetting) {
    const struct {
        bool reduceMotion;
        HUDAnimation appearing;
        HUDAnimation disappearing;
    } cases[] = {
        {false, HUDAnimation::spring(350ms, 0.8), HUDAnimation::easeOut(200ms)},
        {true, HUDAnimation::easeInOut(150ms), HUDAnimation::easeOut(150ms)},
    };
    // The scheduler never moves here, so the second case shows its content while the panel's
    // removal from the first is still waiting. Both fade-outs, 200 ms and 150 ms, fit into the 250
    // ms the panel stays.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reduceMotion);
        reduceMotion_ = test.reduceMotion;
        hud_.show(typedContent("A1", "TextEdit"));
        EXPECT_EQ(hud_.model().reduceMotion(), test.reduceMotion);
        EXPECT_EQ(hud_.model().visibilityAnimation(), test.appearing);
        hud_.hide();
        EXPECT_EQ(hud_.model().visibilityAnimation(), test.disappearing);
    }
}

TEST_F(HUDControllerTest, ACountdownShowsEverySecondLeftAndThenAnswersTrue) {
    for (const std::int64_t seconds : {1, 3}) {
        SCOPED_TRACE(seconds);
        Replies replies;
        hud_.countdown(CountdownNotice{seconds, "TextEdit", "Pixel", false}, replies.reply());
        EXPECT_EQ(hud_.model().content(), HUDContent::typingCountdown("TextEdit", seconds));
        EXPECT_TRUE(hud_.panel()->isVisible());
        EXPECT_FALSE(hud_.panel()->ignoresMouseEvents());

        // For 3 seconds the list starts as {3} and the loop adds 2 and 1; for 1 second the loop
        // does not run and {1} is already complete.
        std::vector<std::int64_t> shown{*shownCountdown()};
        for (std::int64_t second = 1; second < seconds; ++second) {
            scheduler_.advance(999ms);
            EXPECT_EQ(shownCountdown(), shown.back());
            scheduler_.advance(1ms);
            // A countdown that vanished too early is recorded as -1, which fails the comparison
            // below instead of reading an empty optional.
            shown.push_back(shownCountdown().value_or(-1));
        }
        // The number is now 1 and a full second is still to go: the answer comes when the last
        // second has passed, not when 1 appears.
        EXPECT_TRUE(replies.given.empty());
        scheduler_.advance(999ms);
        EXPECT_TRUE(replies.given.empty());
        scheduler_.advance(1ms);

        std::vector<std::int64_t> expected;
        for (std::int64_t left = seconds; left >= 1; --left) {
            expected.push_back(left);
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(replies.given, std::vector<bool>{true});
        EXPECT_FALSE(hud_.model().isVisible());
        EXPECT_FALSE(hud_.isCountingDown());
        // Runs past the 250 ms after hiding, so that the next round starts without a panel left
        // from this one.
        scheduler_.advance(1s);
    }
}

TEST_F(HUDControllerTest, ACountOfZeroOrLessAnswersTrueAtOnceWithoutShowing) {
    for (const std::int64_t seconds : {0, -3}) {
        Replies replies;
        hud_.countdown(CountdownNotice{seconds, "TextEdit", "Pixel", false}, replies.reply());
        EXPECT_EQ(replies.given, std::vector<bool>{true});
        EXPECT_FALSE(hud_.isCountingDown());
        EXPECT_FALSE(panelShown());
        // Nothing may stay scheduled either, or a late tick could answer a second time.
        EXPECT_EQ(scheduler_.pending(), 0u);
    }
}

TEST_F(HUDControllerTest, CancelEndsTheCountdownWithFalseRunsTheOwnersActionAndHides) {
    int ownerCancels = 0;
    hud_.setOnCancel([&] { ++ownerCancels; });
    Replies replies;
    hud_.countdown(CountdownNotice{3, "TextEdit", "Pixel", false}, replies.reply());
    scheduler_.advance(1s);
    pressCancel();

    EXPECT_EQ(replies.given, std::vector<bool>{false});
    EXPECT_EQ(ownerCancels, 1);
    EXPECT_FALSE(hud_.model().isVisible());
    // Passes both the moment the countdown would have run out, 2 seconds from here, and the
    // removal of the panel. A tick that survived the cancel would add a second answer.
    scheduler_.advance(5s);
    EXPECT_EQ(replies.given, std::vector<bool>{false});
    EXPECT_FALSE(panelShown());
}

TEST_F(HUDControllerTest, CancelOnBatchProgressRunsTheOwnersActionAndHides) {
    int ownerCancels = 0;
    hud_.setOnCancel([&] { ++ownerCancels; });
    // No countdown runs here: the button comes from isCancellable alone, and the panel has to
    // accept the mouse for it to work.
    hud_.show(batchProgress("TextEdit", 4));
    EXPECT_FALSE(hud_.panel()->ignoresMouseEvents());
    pressCancel();

    EXPECT_EQ(ownerCancels, 1);
    EXPECT_FALSE(hud_.model().isVisible());
}

TEST_F(HUDControllerTest, ANewCountdownEndsTheRunningOneWithFalse) {
    Replies first;
    Replies second;
    hud_.countdown(CountdownNotice{3, "TextEdit", "Pixel", true}, first.reply());
    scheduler_.advance(1s);
    // Starts with 2 seconds left on the first one. The first must answer at once, before the new
    // number shows.
    hud_.countdown(CountdownNotice{1, "Notes", "Pixel", false}, second.reply());

    EXPECT_EQ(first.given, std::vector<bool>{false});
    EXPECT_EQ(hud_.model().content(), HUDContent::typingCountdown("Notes", 1));
    scheduler_.advance(1s);
    EXPECT_EQ(second.given, std::vector<bool>{true});
    // The first countdown would have ended 2 seconds after it was replaced; 4 seconds have now
    // passed, so a leftover timer would have answered again.
    scheduler_.advance(3s);
    EXPECT_EQ(first.given, std::vector<bool>{false});
}

TEST_F(HUDControllerTest, ANoticeDuringACountdownIsDroppedAndDoesNotEndIt) {
    Replies replies;
    hud_.countdown(CountdownNotice{3, "TextEdit", "Pixel", false}, replies.reply());
    hud_.show(typedContent("A1", "TextEdit"));
    hud_.show(warningContent("Vantorel is paused"));

    EXPECT_EQ(hud_.model().content(), HUDContent::typingCountdown("TextEdit", 3));
    // The dropped notices must not disturb the ticks either: 3 minus 2 leaves 1.
    scheduler_.advance(2s);
    EXPECT_EQ(shownCountdown(), 1);
    scheduler_.advance(1s);
    EXPECT_EQ(replies.given, std::vector<bool>{true});

    // Afterwards notices show again.
    hud_.show(typedContent("A2", "TextEdit"));
    EXPECT_EQ(hud_.model().content()->message, "A2 → TextEdit");
}

TEST_F(HUDControllerTest, FinishingWithFalseHidesOnlyACountdown) {
    Replies replies;
    hud_.countdown(CountdownNotice{3, "TextEdit", "Pixel", false}, replies.reply());
    hud_.finishCountdown(false);
    EXPECT_EQ(replies.given, std::vector<bool>{false});
    EXPECT_FALSE(hud_.model().isVisible());

    // Nothing waits: a finish leaves the shown content alone.
    hud_.show(warningContent("Not typed — a password field is active"));
    hud_.finishCountdown(false);
    EXPECT_TRUE(hud_.model().isVisible());
}

TEST_F(HUDControllerTest, GoingAwayAnswersAWaitingCountdownWithFalse) {
    Replies replies;
    {
        // A controller of its own on the shared scheduler, so that it can be destroyed while the
        // scheduler lives on.
        HUDController hud(scheduler_, [] { return true; });
        hud.countdown(CountdownNotice{3, "TextEdit", "Pixel", false}, replies.reply());
    }
    EXPECT_EQ(replies.given, std::vector<bool>{false});
    // Runs whatever the destroyed controller might have left scheduled; a tick still waiting would
    // reach a dead object or answer twice.
    scheduler_.advance(5s);
    EXPECT_EQ(replies.given, std::vector<bool>{false});
}

TEST_F(HUDControllerTest, ThePanelFitsItsContentCentredBelowTheTopOfTheScreen) {
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const auto expectPlaced = [&](const char* what) {
        SCOPED_TRACE(what);
        // A separate capsule with the same content gives the expected size, so the panel is not
        // measured against itself.
        const QSize content = HUDCapsule(*hud_.model().content(), [] {}).sizeHint();
        const QRect frame = hud_.panel()->geometry();
        // The capsule counts for at most 520 by 160, and the panel adds 48 across and 34 down, so
        // it is never larger than 568 by 194.
        EXPECT_EQ(frame.width(), std::min(content.width(), 520) + 48);
        EXPECT_EQ(frame.height(), std::min(content.height(), 160) + 34);
        // An odd remainder cannot be split evenly, so the left and right margins may differ by one
        // pixel.
        EXPECT_LE(std::abs((frame.left() - visible.left()) - (visible.right() - frame.right())), 1);
        EXPECT_EQ(frame.top(), visible.top() + 16);
        return frame;
    };

    hud_.show(typedContent("A1", "TextEdit"));
    const QRect small = expectPlaced("short code");
    hud_.show(warningContent(testing::longText()));
    const QRect large = expectPlaced("long warning");
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    EXPECT_LE(large.width(), 520 + 48);

    // With its Cancel button a long message reaches the widest panel.
    HUDContent cancellable = warningContent(testing::longText());
    cancellable.isCancellable = true;
    hud_.show(cancellable);
    expectPlaced("long cancellable");
    EXPECT_FALSE(hud_.panel()->ignoresMouseEvents());
    hud_.show(typedContent("A1", "TextEdit"));
    // The same content must give the same frame again: the panel shrinks after a long message and
    // lets the mouse through once the button is gone.
    EXPECT_EQ(hud_.panel()->geometry(), small);
    EXPECT_TRUE(hud_.panel()->ignoresMouseEvents());
}

TEST_F(HUDControllerTest, ACountdownTickRefitsThePanel) {
    Replies replies;
    hud_.countdown(CountdownNotice{10, "TextEdit", "Pixel", false}, replies.reply());
    const int wide = hud_.panel()->width();
    scheduler_.advance(1s);
    EXPECT_EQ(shownCountdown(), 9);
    EXPECT_LT(hud_.panel()->width(), wide); // "9" is narrower than "10"
    EXPECT_EQ(hud_.panel()->width(), HUDCapsule(*hud_.model().content(), [] {}).sizeHint().width() + 48);
    // Ends the countdown while replies still exists. The fixture's controller outlives this local
    // and would otherwise answer into it when destroyed.
    hud_.finishCountdown(false);
}

} // namespace
} // namespace vantorel
