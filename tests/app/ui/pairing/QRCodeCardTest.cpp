/*
 * Checks the pairing QR code from the link down to its pixels, and the countdown that goes with
 * it. The main test puts a session with a link on the model, takes the image the card shows and
 * lets zbarimg, a separate program, read it back, once from that image and once from a grab of the
 * drawn card. The remaining tests use QRCodeCard and CountdownRing directly, without the fixture.
 * The ring gets its clock as a function, so those tests move time by changing a variable.
 */
#include "app/ui/pairing/QRCodeCard.h"
#include "app/ui/pairing/CountdownRing.h"
#include "app/ui/pairing/PairingCodeContent.h"
#include "app/ui/pairing/PairingPanel.h"
#include "protocol/pairing/PairingPayload.h"

#include "PairingFixture.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

// What an independent reader makes of a picture: zbarimg's text, none when it finds no code.
std::optional<QString> decodeWithZbar(const QString& path) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    // A reader that could not be started ends here too, since waitForFinished() then returns
    // false, as does one still running after 30 seconds.
    if (!zbar.waitForFinished(30000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(zbar.readAllStandardOutput());
    // zbarimg ends its output with a newline that is not part of the code. Only one is removed, so
    // a second code found in the picture would still spoil the comparison.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

// A macro and not a function, because GTEST_SKIP and GTEST_FAIL return from the function they
// stand in, and that has to be the test itself. A missing reader fails the test under continuous
// integration and skips it elsewhere.
#define REQUIRE_ZBAR()                                                                                       \
    do {                                                                                                     \
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {                           \
            if (isContinuousIntegration()) {                                                                 \
                GTEST_FAIL() << "zbarimg is missing (zbar-tools)";                                           \
            }                                                                                                \
            GTEST_SKIP() << "zbarimg is missing (zbar-tools)";                                               \
        }                                                                                                    \
    } while (false)

// Whether every scale × scale block of the image is one colour, and black modules are black.
bool modulesAreSquaresOf(const QImage& image, int scale) {
    // A side that is a multiple of the scale keeps the block loops below inside the image. The
    // scale must be above zero, and an image without pixels passes, so callers check for a null
    // image first.
    if (image.width() != image.height() || image.width() % scale != 0) {
        return false;
    }
    for (int top = 0; top < image.height(); top += scale) {
        for (int left = 0; left < image.width(); left += scale) {
            // The top-left pixel speaks for its block and the others must match it. Only pure
            // black or white is accepted, so a grey edge left by smoothing fails.
            const int value = qGray(image.pixel(left, top));
            if (value != 0 && value != 255) {
                return false;
            }
            for (int y = top; y < top + scale; ++y) {
                for (int x = left; x < left + scale; ++x) {
                    if (qGray(image.pixel(x, y)) != value) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

class QRCodeCardTest : public PairingFixture {};

TEST_F(QRCodeCardTest, TheCodeTheCardShowsReadsBackAsExactlyThePairingLink) {
    REQUIRE_ZBAR();
    PairingPayload payload;
    payload.computerKey = Bytes(32, 0xA7);
    payload.secret = Bytes(32, 0x3C);
    payload.hosts = {"192.168.178.24", "fd00::1c2b:7ff:fe31:9a01", "10.8.0.3"};
    payload.port = 51'234;
    // A space, brackets and a letter outside ASCII, so the exact comparison also covers how the
    // link carries such characters.
    payload.computerName = "Werkstatt-Rechner (Büro)";
    const std::string pairingLink = payload.url();

    auto session = std::make_shared<PairingSession>();
    session->showCode(pairingLink, clock->wall + 300, payload.hosts, payload.port);
    subject().setPairing(session);
    PairingPanel panel(subject(), 240);
    panel.resize(560, 300);
    panel.show();
    settle();
    ASSERT_NE(panel.codeContent(), nullptr);
    const QImage shown = panel.codeContent()->card()->image();
    ASSERT_FALSE(shown.isNull());

    // Each module 12 × 12 pixels, the quiet zone included: the top-left finder pattern starts
    // 4 modules in and its dark edge is 7 modules long.
    EXPECT_TRUE(modulesAreSquaresOf(shown, 12));
    // With a quiet zone of 4 modules this is 48: pixel 47 is the last white one and pixel 48 the
    // first dark one.
    const int corner = QRCodeCard::quietZone * 12;
    EXPECT_EQ(qGray(shown.pixel(corner - 1, corner)), 255);
    int run = 0;
    // Counts along the top edge of the finder pattern up to the light separator beside it: 84 dark
    // pixels, from 48 to 131.
    while (qGray(shown.pixel(corner + run, corner)) == 0) {
        ++run;
    }
    EXPECT_EQ(run, 7 * 12);

    const QString imagePath = testing::screenshotPath(QStringLiteral("pairing-qr-code.png"));
    ASSERT_TRUE(shown.save(imagePath));
    EXPECT_EQ(decodeWithZbar(imagePath), QString::fromStdString(pairingLink));

    // The card as drawn on screen, scaled down without smoothing, still reads.
    const QString drawnPath = testing::screenshotPath(QStringLiteral("pairing-qr-card.png"));
    ASSERT_TRUE(panel.codeContent()->card()->grab().toImage().save(drawnPath));
    EXPECT_EQ(decodeWithZbar(drawnPath), QString::fromStdString(pairingLink));
}

// The bad input comes through both arguments: an empty or overlong text, and a scale that is zero,
// negative or far too large. At level M the largest code holds 2331 bytes, fewer than the 3000
// here. The short link needs 25 modules, 33 with the quiet zone, so 4000 pixels each would make a
// side of 132,000.
TEST(QRCodeRenderTest, TextsThatMakeNoCodeGiveNoImage) {
    const struct {
        QString text;
        int scale;
    } cases[] = {
        {QString(), 12},
        // More than a version-40 code holds at error correction M.
        {QString(3000, QLatin1Char('x')), 12},
        {QStringLiteral("vantorel://pair"), 0},
        {QStringLiteral("vantorel://pair"), -3},
        // Modules too many pixels for an image.
        {QStringLiteral("vantorel://pair"), 4000},
    };
    for (const auto& [text, scale] : cases) {
        EXPECT_TRUE(QRCodeCard::renderImage(text, scale).isNull()) << text.size() << " " << scale;
    }
}

TEST(QRCodeCardViewTest, ASpinnerWithoutACodeAndALabelOnlyForTheCode) {
    QRCodeCard card(240);
    card.show();
    EXPECT_TRUE(card.showsSpinner());
    // Without a code there is no name, so a screen reader does not announce a code that is not
    // there yet.
    EXPECT_TRUE(card.accessibleName().isEmpty());
    EXPECT_EQ(card.size(), QSize(240, 240));

    card.setImage(QRCodeCard::renderImage(QStringLiteral("vantorel://pair?v=1"), 12));
    EXPECT_FALSE(card.showsSpinner());
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Pairing QR code"));
    // 18 + 204 + 18 = 240, so the code sits centred with the same margin on each side.
    EXPECT_EQ(card.codeRect(), QRect(18, 18, 204, 204));
    // White around the code even in a dark theme.
    QPalette dark = card.palette();
    dark.setColor(QPalette::Window, Qt::black);
    card.setPalette(dark);
    const QImage drawn = card.grab().toImage();
    // x = 10 lies left of the code, which starts at 18, so this pixel belongs to the card's margin
    // and not to a light module.
    EXPECT_EQ(drawn.pixelColor(10, 120), QColor(Qt::white));
}

// Seconds are rounded up, so 0.2 s left still reads 0:01 and 0:00 appears only when the time is
// gone. The arc is the time left divided by the total, held at 0 for a past expiry and for a total
// of 0, where there is nothing to divide by.
TEST(CountdownRingTest, TimeLeftAsTextAndArc) {
    const struct {
        double left;
        double total;
        const char* text;
        double fraction;
    } cases[] = {
        {300, 300, "5:00", 1.0},       {150, 300, "2:30", 0.5},
        {0.2, 300, "0:01", 0.2 / 300}, {-12, 300, "0:00", 0.0}, // past: no arc
        {90, 0, "1:30", 0.0},                                   // no length: the track alone
    };
    double now = 1'700'000'000;
    for (const auto& [left, total, text, fraction] : cases) {
        CountdownRing ring(now + left, total, [&now] { return now; });
        EXPECT_EQ(ring.text().toStdString(), text) << left;
        // Compared with a tolerance: at 1.7 billion seconds neighbouring doubles lie about 2.4e-7
        // apart, so adding 0.2 and taking the clock off again does not give exactly 0.2.
        EXPECT_NEAR(ring.fraction(), fraction, 1e-6) << left;
        // A new ring draws the time left at once, with no sweep up from empty, even after the
        // events that would run a glide.
        QApplication::processEvents();
        EXPECT_NEAR(ring.shownFraction(), fraction, 1e-6) << left;
        EXPECT_EQ(ring.accessibleName(), QStringLiteral("Code expires in %1").arg(QString::fromUtf8(text)));
    }
}

TEST(CountdownRingTest, EachTickReadsTheClockAgain) {
    double now = 1'700'000'000;
    CountdownRing ring(now + 2, 300, [&now] { return now; });
    EXPECT_EQ(ring.text(), QStringLiteral("0:02"));
    // 2 − 1.5 leaves 0.5 s, which is shown as 0:01.
    now += 1.5;
    ring.tick();
    EXPECT_EQ(ring.text(), QStringLiteral("0:01"));
    // Now 9.5 s past the expiry: text and arc stay at zero instead of going negative.
    now += 10;
    ring.tick();
    EXPECT_EQ(ring.text(), QStringLiteral("0:00"));
    EXPECT_EQ(ring.fraction(), 0.0);
    // A new code moves the expiry: the ring follows at once.
    ring.setExpiresAt(now + 299.5);
    // 299.5 s rounds up to 5:00, and it shows without a tick() in between.
    EXPECT_EQ(ring.text(), QStringLiteral("5:00"));
    EXPECT_EQ(ring.size(), QSize(56, 56));
}

} // namespace
} // namespace vantorel::testing
