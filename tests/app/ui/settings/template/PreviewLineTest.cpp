/*
 * Checks how the line that previews the template's output follows the settings: its icon, its
 * colour, its hint, and the button in the hint. Each test puts settings into the fixture's
 * controller and only then builds a PreviewLine from it, so the first checks read the line as
 * construction left it. The second test then clicks the button and expects that same line to pick
 * up the controller's new settings without being rebuilt.
 */
#include "app/ui/settings/template/PreviewLine.h"

#include "app/ui/kit/KitColors.h"

#include "../SettingsFixture.h"

#include <QLabel>
#include <QPushButton>

namespace vantorel::testing {
namespace {

using C = OutputComponent;

class PreviewLineTest : public SettingsFixture {};

TEST_F(PreviewLineTest, IconAndHintFollowThePreview) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        QString symbol;
        bool warning;
        bool hint;
    };
    const std::vector<Case> cases{
        {"output", [](AppSettings&) {}, "eye", false, false},
        {"off", [](AppSettings& s) { s.outputMode = OutputMode::off; }, "eye", false, false},
        {"invalid characters",
         [](AppSettings& s) {
             // With the default settings é is not an allowed character, so this template gives
             // both the warning and the hint.
             s.outputTemplate = OutputTemplate{{C::barcode(), C::text("é")}};
         },
         "exclamationmark.triangle.fill", true, true},
        {"too long",
         [](AppSettings& s) {
             // The length alone is the problem here. The hint is about allowed characters, so the
             // warning comes without it.
             s.outputTemplate = OutputTemplate{{C::barcode(), C::text(std::string(2000, 'x'))}};
         },
         "exclamationmark.triangle.fill", true, false},
    };
    for (const Case& c : cases) {
        controller().setSettings(settingsWith([&](AppSettings& s) {
            // Starts from the defaults, so no setting left by the fixture or the previous case can
            // alter this one.
            s = AppSettings{};
            c.change(s);
        }));
        PreviewLine line(controller(), services());
        EXPECT_EQ(line.iconSymbol(), c.symbol) << c.name;
        EXPECT_EQ(line.iconColour(), c.warning ? warningOrange() : secondaryText(line.palette())) << c.name;
        // The line is never shown in this test, so isVisible() would be false in every case.
        // isHidden() tells whether the row itself was hidden.
        EXPECT_EQ(!line.hintRow()->isHidden(), c.hint) << c.name;
    }
}

TEST_F(PreviewLineTest, UseAnyTextWritesOnlyTheCharacterSetOnce) {
    AppSettings settings;
    settings.outputTemplate = OutputTemplate{{C::barcode(), C::text("中")}};
    settings.uppercase = true;
    controller().setSettings(settings);
    PreviewLine line(controller(), services());
    ASSERT_FALSE(line.hintRow()->isHidden());
    EXPECT_EQ(line.hintText()->text(),
              "Choose Any text under Allowed characters to type letters such as é or 中.");

    SignalCount writes(&controller(), &ReceiverController::settingsChanged);
    // Built before the click, so a stray change made by the click cannot slip into the
    // expectation.
    const AppSettings expected =
        settingsWith([](AppSettings& s) { s.characterSet = OutputCharacterSet::unicode; });
    line.useAnyTextButton()->click();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(controller().settings(), expected);
    // Redrawn from the new settings: the output now, and no hint.
    EXPECT_TRUE(line.hintRow()->isHidden());
    EXPECT_EQ(line.iconSymbol(), "eye");
    EXPECT_TRUE(std::holds_alternative<OutputPreview::Output>(line.preview().kind));
}

} // namespace
} // namespace vantorel::testing
