/*
 * Tests the queue of pairing requests that wait for the user to allow or deny them. A request goes
 * in through decide, is shown at once or waits behind the one on screen, and ends with one answer
 * to its caller: by the right code and Allow, by a third wrong code, by timeout, by cancellation,
 * or when the center is destroyed. A presenter that writes its calls to a list replaces the
 * window, and a manual scheduler and a settable clock replace time, so the tests step through each
 * case without waiting.
 */
#include "app/devices/ApprovalCenter.h"
#include "app/output_widgets/ManualScheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// The window and the application, as calls in order.
class RecordingPresenter final : public ApprovalPresenting {
  public:
    // The center owns the presenter, so the state lives in a shared struct that the test can still
    // read and change after handing the presenter over.
    struct Screen {
        bool windowVisible = false;
        bool applicationActive = true;
        std::vector<std::string> calls;
        std::vector<std::shared_ptr<PendingApproval>> shown;
    };
    explicit RecordingPresenter(std::shared_ptr<Screen> screen) : screen_(std::move(screen)) {}

    bool isWindowVisible() const override { return screen_->windowVisible; }
    void show(std::shared_ptr<PendingApproval> approval, ApprovalCenter&) override {
        screen_->windowVisible = true;
        // The name is read before the pointer is moved into shown on the next line.
        screen_->calls.push_back("show " + approval->request().deviceName);
        screen_->shown.push_back(std::move(approval));
    }
    void close() override {
        screen_->windowVisible = false;
        screen_->calls.push_back("close");
    }
    bool isApplicationActive() const override { return screen_->applicationActive; }
    void activateApplication() override { screen_->calls.push_back("activate"); }
    void requestUserAttention() override { screen_->calls.push_back("attention"); }
    void hideApplication() override { screen_->calls.push_back("hide"); }

  private:
    std::shared_ptr<Screen> screen_;
};

PairingRequest request(std::string name) {
    PairingRequest made;
    made.deviceName = std::move(name);
    made.devicePublicKey = Bytes(32, 7);
    made.verificationCode = "042917";
    return made;
}

class ApprovalCenterTest : public ::testing::Test {
  protected:
    // The caller's answer, once it came.
    std::shared_ptr<std::optional<bool>> decide(const std::string& name, std::stop_token cancelled = {}) {
        // An empty optional means no answer yet, which differs from an answer of false. The
        // callback holds its own share, so the answer has a place to go even when a test ignores
        // the returned pointer and the center denies the caller during teardown.
        auto answer = std::make_shared<std::optional<bool>>();
        center->decide(request(name), false, std::move(cancelled), [answer](bool allow) {
            EXPECT_FALSE(answer->has_value()) << "answered twice";
            *answer = allow;
        });
        return answer;
    }

    // Taking the calls also empties the list, so the next comparison sees only what happened
    // since.
    std::vector<std::string> takeCalls() { return std::exchange(screen->calls, {}); }

    // The scheduler and screen are declared before the center and so outlive it, which matters
    // because its destructor still denies callers and cancels timeouts. The scheduler and now are
    // separate: the deadline is computed from now, while timeouts fire when the scheduler
    // advances.
    testing::ManualScheduler scheduler;
    double now = 1'700'000'000;
    std::shared_ptr<RecordingPresenter::Screen> screen = std::make_shared<RecordingPresenter::Screen>();
    std::unique_ptr<ApprovalCenter> center = std::make_unique<ApprovalCenter>(
        scheduler, std::make_unique<RecordingPresenter>(screen), [this] { return now; });
};

TEST_F(ApprovalCenterTest, AnAlreadyCancelledCallerIsDeniedWithoutAWindow) {
    std::stop_source stop;
    stop.request_stop();
    const auto answer = decide("Anna", stop.get_token());
    EXPECT_EQ(*answer, false);
    EXPECT_TRUE(screen->calls.empty());
    EXPECT_EQ(center->timeoutCount(), 0u);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(ApprovalCenterTest, TheRightCodeWaitsForAllow) {
    const auto answer = decide("Anna");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"show Anna", "activate", "attention"}));
    const std::shared_ptr<PendingApproval> approval = center->current();
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->deadline(), now + 60);

    approval->setTypedCode("042917");
    // Entering the right code a second time neither allows the device nor counts as a wrong
    // attempt. Only the explicit Allow below answers the caller.
    approval->setTypedCode("042917");
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(approval->wrongAttempts(), 0);

    approval->allowIfCodeMatches();
    EXPECT_EQ(*answer, true);
    EXPECT_FALSE(center->current());
    EXPECT_EQ(center->timeoutCount(), 0u);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"close"}) << "the app was active: it stays in front";
    // A second answer would trip the check in the callback of decide.
    approval->resolve(false); // e.g. the window's close button a moment later
}

TEST_F(ApprovalCenterTest, AllowDoesNothingWithoutTheCode) {
    const auto answer = decide("Anna");
    center->current()->setTypedCode("04291");
    center->current()->allowIfCodeMatches();
    EXPECT_FALSE(answer->has_value());
}

TEST_F(ApprovalCenterTest, TheThirdWrongCodeDenies) {
    const auto answer = decide("Anna");
    const std::shared_ptr<PendingApproval> approval = center->current();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Five digits are an unfinished entry and cost nothing. The sixth digit completes a wrong
        // code, which raises the count and clears the field, and on the third round the caller is
        // denied.
        approval->setTypedCode("11111");
        EXPECT_EQ(approval->wrongAttempts(), attempt - 1);
        approval->setTypedCode("111111");
        EXPECT_EQ(approval->wrongAttempts(), attempt);
        EXPECT_EQ(approval->typedCode(), "");
        EXPECT_EQ(answer->has_value(), attempt == 3);
    }
    EXPECT_EQ(*answer, false);
    EXPECT_FALSE(center->current());
}

TEST_F(ApprovalCenterTest, TheCodeFieldKeepsTheFirstSixDigitsAsAscii) {
    decide("Anna");
    const std::shared_ptr<PendingApproval> approval = center->current();
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"0429", "0429"},
        {"04 29-1a7", "042917"},
        {"\xEF\xBC\x90\xEF\xBC\x94\xEF\xBC\x92", "042"}, // full-width
        {"\xD9\xA0\xD9\xA4\xD9\xA2\xD9\xA9", "0429"},    // Arabic-Indic
        {"\xDB\xB0\xDB\xB4", "04"},                      // Extended Arabic-Indic
        {"04291799", "042917"},                          // a paste of too many
        {"1\xE2\x83\xA3"
         "2",
         "2"}, // keycap 1: two scalars, one character
        {"4\xCC\x81"
         "2",
         "2"}, // a digit with a combining mark
        {"\xC2\xBD"
         "x\xC3\xA9",
         ""}, // one half, letters
    };
    for (const auto& c : cases) {
        // Each call replaces the whole text, so the cases do not build on each other. Two of them
        // complete a code, and both give 042917, the right one, which is why no wrong attempt is
        // counted at the end.
        approval->setTypedCode(c.typed);
        EXPECT_EQ(approval->typedCode(), c.kept) << c.typed;
    }
    EXPECT_EQ(approval->wrongAttempts(), 0);
}

TEST_F(ApprovalCenterTest, QueuedRequestsFollowInTheSameWindow) {
    // The state at the first request of a burst decides whether the app is hidden at the end. The
    // change to true two lines below must not overwrite it when Ben is shown.
    screen->applicationActive = false;
    const auto first = decide("Anna");
    screen->applicationActive = true; // activating brought the app to the front
    now += 20;
    scheduler.advance(20s);
    const auto second = decide("Ben");
    EXPECT_EQ(center->current()->request().deviceName, "Anna");
    ASSERT_EQ(center->queue().size(), 1u);
    EXPECT_EQ(center->timeoutCount(), 2u);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"show Anna", "activate", "attention"}));

    // On the scheduler's clock Anna arrives at 0 s and Ben at 20 s. Anna is denied by hand at 50
    // s, Ben is still waiting at 79 s and times out at 80 s, which is 60 s after he arrived but
    // only 30 s after he was shown.
    scheduler.advance(30s);
    center->current()->resolve(false);
    EXPECT_EQ(*first, false);
    EXPECT_EQ(center->current()->request().deviceName, "Ben");
    EXPECT_TRUE(center->queue().empty());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"show Ben", "activate", "attention"}));
    EXPECT_FALSE(center->wasActiveBeforeApproval()) << "the burst began with the app in the back";

    // Ben's minute runs from his arrival, not from when he was shown.
    scheduler.advance(29s);
    EXPECT_FALSE(second->has_value());
    scheduler.advance(1s);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"close", "hide"}));
    // With nothing queued and nothing on screen, the call must not touch the window.
    center->presentNext();
    EXPECT_TRUE(screen->calls.empty());
}

TEST_F(ApprovalCenterTest, PresentNextWithARequestOnScreenDoesNothing) {
    decide("Anna");
    decide("Ben");
    takeCalls();
    center->presentNext();
    EXPECT_TRUE(screen->calls.empty());
    EXPECT_EQ(center->queue().size(), 1u);
}

TEST_F(ApprovalCenterTest, ACancelledQueuedCallerLeavesTheQueueQuietly) {
    decide("Anna");
    std::stop_source stop;
    const auto second = decide("Ben", stop.get_token());
    takeCalls();

    // Stop callbacks run on the thread that requests the stop, here a foreign one. Joining makes
    // sure the denial has been posted before the events are delivered below.
    std::thread([&] { stop.request_stop(); }).join();
    EXPECT_FALSE(second->has_value()) << "the denial is handed to the GUI thread";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(*second, false);
    EXPECT_TRUE(center->queue().empty());
    EXPECT_EQ(center->current()->request().deviceName, "Anna");
    // Only Anna's timeout is left; Ben's went with his request.
    EXPECT_EQ(center->timeoutCount(), 1u);
    EXPECT_TRUE(screen->calls.empty());
}

TEST_F(ApprovalCenterTest, AnswersAfterTheFirstChangeNothing) {
    const auto answer = decide("Anna");
    const std::shared_ptr<PendingApproval> approval = center->current();
    // The timeout has already denied the request, so the right code, Allow and a direct resolve
    // all come too late and neither change the answer nor add a window call.
    scheduler.advance(60s);
    EXPECT_EQ(*answer, false);
    EXPECT_FALSE(approval->isPending());
    approval->setTypedCode("042917");
    approval->allowIfCodeMatches();
    approval->resolve(true);
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"show Anna", "activate", "attention", "close"}));
}

TEST_F(ApprovalCenterTest, CallersStillWaitingAreDeniedWhenTheCentreGoes) {
    const auto first = decide("Anna");
    const auto second = decide("Ben");
    center.reset();
    EXPECT_EQ(*first, false);
    EXPECT_EQ(*second, false);
    // A timeout left in the scheduler could fire later for a center that no longer exists.
    EXPECT_EQ(scheduler.pending(), 0u);
}

} // namespace
} // namespace vantorel
