/*
 * Checks how the approval window opens, changes and closes as requests come and end. The centre
 * owns the window controller and tells it what to show, while the tests act on the window as a
 * user would and read the answers from decide()'s slots. Requests that arrive while one is on
 * screen wait in the centre's queue, and their time runs on meanwhile. Replaced widgets may live
 * until flushDeletes(), so tests that compare or count them flush at a chosen moment.
 */
#include "ApprovalTestSupport.h"

#include "app/devices/PendingApproval.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "app/ui/approval/ApprovalView.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/kit/ScreenCaptureExclusion.h"
#include "support/TestServices.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// Counts the times a window went off screen.
class HideCounter final : public QObject {
  public:
    int hides = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            ++hides;
        }
        // False lets the event go on to the window, so counting does not change how it behaves.
        return false;
    }
};

// The real window under the real centre; the clock and the time-outs move when the test says.
class ApprovalWindowTest : public testing::ApprovalTestBase {
  protected:
    ApprovalWindowTest() {
        auto controller = std::make_unique<ApprovalWindowController>(clock);
        // The plain pointer is taken before the centre becomes the owner. It stays usable until
        // TearDown() resets the centre.
        windows = controller.get();
        center = std::make_unique<ApprovalCenter>(scheduler, std::move(controller), clock);
    }

    // Each request from decide() carries the code 042917, so this allows whichever one is on
    // screen. The last digit has to come before the click, because Allow is disabled until the
    // code matches.
    void allowWithTheCode() {
        QTest::keyClicks(windows->view()->codeField(), QStringLiteral("042917"));
        QTest::mouseClick(windows->view()->allowButton(), Qt::LeftButton);
    }

    ApprovalWindowController* windows = nullptr;
};

TEST_F(ApprovalWindowTest, ShowsTheRequestInAFloatingWindowSizedToItsView) {
    decide("Anna");
    QWidget* window = windows->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Allow iPhone"));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Equal smallest and largest sizes are what fix the window's size, and the view's own height
    // for its fixed width decides what that size is.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(window->width(), ApprovalView::fixedWidth);
    EXPECT_EQ(window->height(), windows->view()->heightForWidth(ApprovalView::fixedWidth));
    EXPECT_NE(window->size(), QSize(460, 420));
    EXPECT_EQ(LiveWindowSharing().sharingType(*window), WindowSharingType::none);
    // Qt can end the application when the last window with this attribute closes. With it off,
    // closing an approval does not count towards that.
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(windows->view()->approval(), center->current());
}

// A reader names a window by its accessible name: the title alone says no phone.
TEST_F(ApprovalWindowTest, AReaderHearsTheQuestionWithThePhonesNameAndTheFactsShown) {
    const struct {
        bool duplicate;
        QString description;
    } cases[] = {
        {false,
         QStringLiteral("Scans from this iPhone will be typed on this computer. Device ID 3f9a b044 11cd "
                        "2e77. Address 192.168.1.23. Version iOS 18.2 · Vantorel 1.4.0.")},
        {true,
         QStringLiteral("Scans from this iPhone will be typed on this computer. Device ID 3f9a b044 11cd "
                        "2e77. Address 192.168.1.23. Version iOS 18.2 · Vantorel 1.4.0. A device with this "
                        "name is already paired.")},
    };
    for (const auto& [duplicate, description] : cases) {
        const Answer answer = decide("Anna's iPhone", duplicate);
        // Asks Qt for the same object a screen reader would get, so the name and description are
        // checked as they are read out, apart from the visible title.
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(windows->window());
        ASSERT_NE(reading, nullptr);
        EXPECT_EQ(reading->role(), QAccessible::Dialog);
        EXPECT_EQ(reading->text(QAccessible::Name),
                  QStringLiteral("Allow “Anna's iPhone · 3f9a” to send scans?"));
        EXPECT_EQ(reading->text(QAccessible::Description), description);
        EXPECT_EQ(windows->window()->windowTitle(), QStringLiteral("Allow iPhone"));
        // Ending the request lets the next case come up on screen; otherwise it would wait in the
        // queue behind this one.
        center->current()->resolve(false);
        flushDeletes();
    }
}

TEST_F(ApprovalWindowTest, TheCloseButtonDeniesTheRequestOnScreen) {
    // The first pass has one request and ends with no window. The second has another waiting, so
    // closing Anna's window must deny Anna alone and bring up Bo.
    for (const bool another : {false, true}) {
        const Answer first = decide("Anna");
        const Answer second = another ? decide("Bo") : nullptr;
        // Kept to compare addresses after the close. The flush waits until the end of the pass, so
        // a window handed to deleteLater cannot give its address to the new one before that.
        QWidget* closed = windows->window();
        closed->close();
        EXPECT_EQ(*first, false);
        if (another) {
            ASSERT_NE(windows->window(), nullptr);
            EXPECT_NE(windows->window(), closed) << "a newly built window";
            EXPECT_TRUE(windows->window()->isVisible());
            EXPECT_EQ(windows->view()->approval()->request().deviceName, "Bo");
            EXPECT_FALSE(second->has_value());
            windows->window()->close();
            EXPECT_EQ(*second, false);
        }
        EXPECT_EQ(windows->window(), nullptr);
        EXPECT_FALSE(center->current());
        flushDeletes();
    }
}

TEST_F(ApprovalWindowTest, QueuedRequestsFollowInTheSameWindow) {
    const Answer first = decide("Anna");
    const Answer second = decide("Bo");
    QWidget* window = windows->window();
    // A QPointer turns null when its object is deleted, which lets the test see below that the
    // replaced view really went.
    const QPointer<ApprovalView> firstView = windows->view();
    HideCounter counter;
    window->installEventFilter(&counter);
    const bool wasActive = center->wasActiveBeforeApproval();
    // Anna's request is on screen and no longer counts as queued, so only Bo's is left here.
    EXPECT_EQ(center->queue().size(), 1u);

    allowWithTheCode();
    EXPECT_EQ(*first, true);
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(windows->window(), window);
    EXPECT_EQ(counter.hides, 0) << "the window stays up between requests";
    // Bo's request gets a view of its own in the same window, so nothing typed for Anna can carry
    // over to Bo.
    EXPECT_NE(windows->view(), firstView.data());
    EXPECT_EQ(windows->view()->codeField()->text(), QString()) << "a fresh view";
    EXPECT_EQ(windows->view()->approval()->request().deviceName, "Bo");
    // The value noted for the first request must last through the whole run of requests, not be
    // taken anew when the next one comes up.
    EXPECT_EQ(center->wasActiveBeforeApproval(), wasActive);
    flushDeletes();
    EXPECT_TRUE(firstView.isNull());

    // No request is waiting after Bo's, so this answer is the one that takes the window down.
    QTest::keyClick(windows->view()->codeField(), Qt::Key_Escape);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(windows->window(), nullptr);
    EXPECT_EQ(counter.hides, 1) << "closed once, when the last request ended";
}

TEST_F(ApprovalWindowTest, TheTimeOutDeniesAndClosesTheWindow) {
    const Answer first = decide("Anna");
    const Answer second = decide("Bo");
    // Both requests arrived at the same moment, so Bo's time also runs while Anna's is on screen.
    // After 20 of the 60 seconds, 40 are left when Bo's view appears.
    advance(20);
    QTest::keyClick(windows->view()->codeField(), Qt::Key_Escape);
    EXPECT_EQ(*first, false);
    EXPECT_EQ(windows->view()->timeoutText(), QStringLiteral("Closes in 0:40"))
        << "the deadline counts from the request's arrival";

    // This brings Bo's request to 59.5 seconds, just short of the limit. The half second after it
    // reaches 60 and denies the request.
    advance(39.5);
    EXPECT_FALSE(second->has_value());
    advance(0.5);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(windows->window(), nullptr);
}

TEST_F(ApprovalWindowTest, ClosingFromCodeDeniesNothing) {
    const Answer answer = decide("Anna");
    // This is the controller's own close(), not the close button's path: the window goes, but the
    // request stays current and unanswered.
    windows->close();
    EXPECT_EQ(windows->window(), nullptr);
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(center->current()->isPending());
}

// Under the X server: the window takes the focus into its code field, so the user types at once.
// Writes approval-window.png and approval-window-match.png into the build folder for a person
// to look at.
TEST_F(ApprovalWindowTest, ScreenshotWithTheCodeTypedIntoTheFocusedField) {
    VANTOREL_REQUIRE_X_SERVER();
    // The long name and the duplicate warning give the view text that has to wrap, which is what
    // the height check below needs.
    const Answer answer = decide("Anna's iPhone with a long name that wraps", true);
    QWidget* window = windows->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_EQ(QApplication::focusWidget(), windows->view()->codeField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0429"));
    EXPECT_EQ(windows->view()->codeField()->text(), QStringLiteral("0429"));
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->wordWrap() && label->isVisible()) {
            // A wrapped label lower than the height its text needs at this width would cut off its
            // last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    EXPECT_TRUE(window->grab().toImage().save(testing::screenshotPath("approval-window.png")));
    // And once the code matches: the accent-filled Allow.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("17"));
    EXPECT_TRUE(windows->view()->allowButton()->isEnabled());
    EXPECT_TRUE(window->grab().toImage().save(testing::screenshotPath("approval-window-match.png")));
}

} // namespace
} // namespace vantorel
