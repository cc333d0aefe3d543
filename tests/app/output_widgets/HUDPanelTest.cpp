// The panel on a real X server: it never takes the focus, lets clicks through unless it has a
// Cancel button, and its Cancel button works although the app is never activated.
#include "app/output/widgets/HUDPanel.h"

#include "HUDTestContents.h"
#include "ManualScheduler.h"
#include "X11TestClient.h"
#include "app/output/widgets/HUDCapsule.h"
#include "app/output/widgets/HUDController.h"
#include "app/output/widgets/HUDMessageLabel.h"
#include "app/output/widgets/HUDView.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::X11TestClient;

class HUDPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        x11_ = std::make_unique<X11TestClient>();
        // An app window under the panel, focused and active as a window manager would have it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        appWindow_ = x11_->createWindow(QRect(screen.left(), screen.top(), screen.width(), 400));
        x11_->focus(appWindow_);
        x11_->setActiveWindow(appWindow_);
    }

    // Shows, and waits until the capsule is drawn at rest.
    void waitUntilShown() {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hud_.panel()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hud_.view()->presence() == 1.0; }, 3000));
    }

    QPoint onScreen(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    std::unique_ptr<X11TestClient> x11_;
    X11TestClient::WindowId appWindow_ = 0;
    testing::ManualScheduler scheduler_;
    HUDController hud_{scheduler_, [] { return false; }};
};

TEST_F(HUDPanelTest, ThePanelBypassesTheWindowManagerAndNeverAsksForTheFocus) {
    hud_.show(testing::typedContent("A1", "TextEdit"));
    waitUntilShown();
    const auto window = static_cast<X11TestClient::WindowId>(hud_.panel()->winId());
    EXPECT_TRUE(x11_->overrideRedirect(window));
    EXPECT_FALSE(x11_->acceptsFocus(window));
}

TEST_F(HUDPanelTest, ClicksGoThroughToTheAppUnlessThereIsACancelButton) {
    hud_.show(testing::typedContent("4006381333931", "TextEdit"));
    waitUntilShown();
    x11_->click(onScreen(hud_.view()->capsule()));
    EXPECT_TRUE(x11_->waitForButtonPress(appWindow_, 2000ms));

    hud_.show(testing::batchProgress("TextEdit", 3));
    waitUntilShown();
    x11_->click(onScreen(hud_.view()->capsule()->messageLabel()));
    EXPECT_FALSE(x11_->waitForButtonPress(appWindow_, 500ms));

    hud_.show(testing::typedContent("4006381333932", "TextEdit"));
    waitUntilShown();
    x11_->click(onScreen(hud_.view()->capsule()));
    EXPECT_TRUE(x11_->waitForButtonPress(appWindow_, 2000ms));
}

TEST_F(HUDPanelTest, ShowingTheCountdownAndClickingCancelLeaveTheFocusWhereItWas) {
    std::optional<bool> answer;
    hud_.countdown(CountdownNotice{3, "TextEdit", "Pixel", false},
                   [&](bool completed) { answer = completed; });
    waitUntilShown();
    EXPECT_EQ(x11_->inputFocus(), appWindow_);
    EXPECT_EQ(x11_->activeWindow(), appWindow_);

    QPushButton* cancel = hud_.view()->capsule()->cancelButton();
    ASSERT_NE(cancel, nullptr);
    x11_->click(onScreen(cancel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(answer, false);

    QTest::qWait(100); // anything the click might have set off
    EXPECT_EQ(x11_->inputFocus(), appWindow_);
    EXPECT_EQ(x11_->activeWindow(), appWindow_);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_FALSE(x11_->waitForButtonPress(appWindow_, 0ms));
}

} // namespace
} // namespace vantorel
