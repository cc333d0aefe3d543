// Writes build/.../hud-screenshot.png for a person to look at: a success, a code with control
// characters, a warning, a countdown, the longest warning, the pause key's notice and the wait
// for the app in front, each as
// the X server shows it (left) and as a compositing desktop blends it (right).
#include "app/output/widgets/HUDController.h"

#include "HUDTestContents.h"
#include "ManualScheduler.h"
#include "app/output/HUDContent.h"
#include "app/output/HUDSymbols.h"
#include "app/output/VisibleCode.h"
#include "app/output/widgets/HUDPanel.h"
#include "app/output/widgets/HUDView.h"
#include "core/base/KeyCombination.h"
#include "support/TestServices.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace vantorel {
namespace {

// Something like a desktop behind the panel, so that its edges and shadow show.
class Backdrop final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(0x3b, 0x5b, 0x8c));
        gradient.setColorAt(1, QColor(0xc9, 0x8b, 0x6a));
        painter.fillRect(rect(), gradient);
    }
};

TEST(HUDScreenshotTest, WritesTheHUDAsPNG) {
    VANTOREL_REQUIRE_SERVICE("x11");
    QScreen* screen = QGuiApplication::primaryScreen();
    Backdrop backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setGeometry(screen->geometry().left(), screen->geometry().top(), screen->geometry().width(),
                         240);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    testing::ManualScheduler scheduler;
    HUDController hud(scheduler, [] { return false; });
    std::vector<std::pair<QImage, QImage>> shots;
    const auto capture = [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.panel()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return hud.view()->presence() == 1.0; }, 3000));
        QTest::qWait(100);
        const QRect frame = hud.panel()->geometry();
        const QImage onScreen =
            screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        QImage blended = backdrop.grab(frame.translated(-backdrop.geometry().topLeft())).toImage();
        QPainter painter(&blended);
        painter.drawPixmap(0, 0, hud.view()->grab());
        painter.end();
        shots.emplace_back(onScreen, blended);
    };

    hud.show(testing::typedContent("4006381333931", "TextEdit"));
    capture();
    // A GS1 code with a group separator and a Tab, which a plain desktop's fonts have no glyph for.
    hud.show(testing::typedContent(visibleCode("(01)09501101\x1d"
                                               "10ABC\t42"),
                                   "TextEdit"));
    capture();
    hud.show(testing::warningContent("Not typed — TextEdit isn't on your list of apps to type into"));
    capture();
    hud.countdown(CountdownNotice{3, "TextEdit", "Pixel", true}, [](bool) {});
    capture();
    hud.finishCountdown(false);
    // The longest message: a scan refused after the app stopped while typing it.
    hud.show(testing::warningContent(HUDContent::notTypedMessage(
        AckReason::receiverError, LogNote::receiverStopped(), std::nullopt, "Pixel", false)));
    capture();
    // The pause key's notice.
    hud.show(HUDContent{.style = HUDContent::Style::info,
                        .symbol = std::string(HUDSymbols::paused),
                        .message = "Vantorel paused — press " + pauseHotKey.text() + " to resume",
                        .duration = std::chrono::milliseconds(1200)});
    capture();
    // A scan waiting for the desktop to name the app in front.
    hud.show(HUDContent::waitingForFrontmost());
    capture();
    ASSERT_EQ(shots.size(), 7u);

    int width = 0;
    int height = 0;
    for (const auto& [onScreen, blended] : shots) {
        width = std::max(width, onScreen.width() + blended.width() + 24);
        height += std::max(onScreen.height(), blended.height()) + 8;
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&sheet);
    int y = 0;
    for (const auto& [onScreen, blended] : shots) {
        painter.drawImage(0, y, onScreen);
        painter.drawImage(onScreen.width() + 24, y, blended);
        y += std::max(onScreen.height(), blended.height()) + 8;
    }
    painter.end();
    const QString path = QStringLiteral(VANTOREL_BINARY_DIR "/hud-screenshot.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();

    // The capsule is really there: its middle is not the backdrop.
    for (const auto& [onScreen, blended] : shots) {
        const QPoint middle(onScreen.width() / 2, 8 + (onScreen.height() - 8) / 2);
        EXPECT_NE(onScreen.pixelColor(middle), blended.pixelColor(0, 0));
        EXPECT_NE(onScreen.pixelColor(0, onScreen.height() - 1), QColor(Qt::black))
            << "the clear corners show black";
    }
}

} // namespace
} // namespace vantorel
