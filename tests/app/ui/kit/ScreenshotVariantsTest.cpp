// Runs every window's screenshot test again at twice the scale and with a light and a dark
// desktop palette, writing into screenshots/<variant>/ for a person to look at.
#include "support/TestServices.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(ScreenshotVariantsTest, EveryWindowAtTwiceTheScaleAndInLightAndDarkPalettes) {
    VANTOREL_REQUIRE_SERVICE("x11");
    if (qEnvironmentVariableIsSet("VANTOREL_SCREENSHOT_VARIANT")) {
        GTEST_SKIP() << "inside a variant run";
    }
    const struct {
        const char* variant;
        const char* scale;
        const char* palette;
    } variants[] = {
        {"2x", "2", ""},
        {"1x-light", "1", "light"},
        {"1x-dark", "1", "dark"},
        {"2x-dark", "2", "dark"},
    };
    const QString shots = QStringLiteral(
        "*Screenshot*:SettingsWindowTest.Screenshots:OutputSettingsViewTest.Screenshot:"
        "SafetySettingsViewTest.Screenshot:QRCodeCardTest.*:-*TwiceTheScale*:ScreenshotVariantsTest.*");
    for (const auto& test : variants) {
        SCOPED_TRACE(test.variant);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(test.scale));
        environment.insert(QStringLiteral("VANTOREL_TEST_PALETTE"), QString::fromLatin1(test.palette));
        environment.insert(QStringLiteral("VANTOREL_SCREENSHOT_VARIANT"), QString::fromLatin1(test.variant));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + shots});
        ASSERT_TRUE(child.waitForFinished(180000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }
}

} // namespace
} // namespace vantorel
