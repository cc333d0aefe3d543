// Runs every window's screenshot test again at twice the scale and with a light and a dark
// desktop palette, writing into screenshots/<variant>/ for a person to look at.
#include "support/TestServices.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace vantorel {
namespace {

// The test server's screen at twice the scale holds a quarter of the room, and windows are kept
// within two thirds of a screen: those pictures came out cut. The 2x runs get a screen twice
// the size, on an X server of their own.
class LargeScreen {
  public:
    LargeScreen() {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("2560x2048x24")});
        if (server_.waitForReadyRead(10000)) {
            display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
        }
    }
    ~LargeScreen() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    LargeScreen(const LargeScreen&) = delete;
    LargeScreen& operator=(const LargeScreen&) = delete;

    // Empty when the server did not start.
    const QString& display() const { return display_; }

  private:
    QProcess server_;
    QString display_;
};

struct Variant {
    const char* variant;
    const char* scale;
    const char* palette;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.variant;
}

// One test a variant: each takes a few minutes at 2x, and each has its own time limit.
class ScreenshotVariantsTest : public ::testing::TestWithParam<Variant> {};

TEST_P(ScreenshotVariantsTest, EveryWindowInThisScaleAndPalette) {
    VANTOREL_REQUIRE_SERVICE("x11");
    if (qEnvironmentVariableIsSet("VANTOREL_SCREENSHOT_VARIANT")) {
        GTEST_SKIP() << "inside a variant run";
    }
    const Variant& test = GetParam();
    const QString shots =
        QStringLiteral("*Screenshot*:SettingsWindowTest.Screenshots:OutputSettingsViewTest.Screenshot:"
                       "SafetySettingsViewTest.Screenshot:QRCodeCardTest.*:FocusWalkTest.*:-*TwiceTheScale*:"
                       "*ScreenshotVariantsTest.*");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<LargeScreen> screen;
    if (QLatin1String(test.scale) != QLatin1String("1")) {
        screen.emplace();
        ASSERT_FALSE(screen->display().isEmpty()) << "no X server with a larger screen";
        environment.insert(QStringLiteral("DISPLAY"), screen->display());
        environment.remove(QStringLiteral("XAUTHORITY"));
    }
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(test.scale));
    environment.insert(QStringLiteral("VANTOREL_TEST_PALETTE"), QString::fromLatin1(test.palette));
    environment.insert(QStringLiteral("VANTOREL_SCREENSHOT_VARIANT"), QString::fromLatin1(test.variant));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + shots});
    ASSERT_TRUE(child.waitForFinished(600000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Variants, ScreenshotVariantsTest,
                         ::testing::Values(Variant{"2x", "2", ""}, Variant{"1x-light", "1", "light"},
                                           Variant{"1x-dark", "1", "dark"}, Variant{"2x-dark", "2", "dark"}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             std::string name = info.param.variant;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace vantorel
