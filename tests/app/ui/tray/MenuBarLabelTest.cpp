/*
 * Checks which icon the tray shows and that it can be drawn. A short-lived flash and the lasting
 * overview state together choose a symbol name, and that name then leads to an icon with a theme
 * name. The two steps are tested apart, joined by the same four symbol names.
 */
#include "app/ui/tray/MenuBarLabel.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantorel {
namespace {

// With a flash the state is ignored: a typed scan shows the check mark even over a receiver error.
// Without one, three states share the warning triangle, and pairing, waiting and ready share the
// plain icon.
TEST(MenuBarLabelTest, FlashWinsOverTheState) {
    struct Case {
        std::optional<MenuBarFlash> flash;
        OverviewState state;
        const char* symbol;
    };
    const Case cases[] = {
        {MenuBarFlash::typed, OverviewState::paused, "checkmark.circle"},
        {MenuBarFlash::problem, OverviewState::paused, "exclamationmark.triangle"},
        {MenuBarFlash::typed, OverviewState::receiverError, "checkmark.circle"},
        {MenuBarFlash::problem, OverviewState::ready, "exclamationmark.triangle"},
        {std::nullopt, OverviewState::receiverError, "exclamationmark.triangle"},
        {std::nullopt, OverviewState::accessibilityNeeded, "exclamationmark.triangle"},
        {std::nullopt, OverviewState::localNetworkBlocked, "exclamationmark.triangle"},
        {std::nullopt, OverviewState::paused, "pause.circle"},
        {std::nullopt, OverviewState::needsPairing, "MenuBarIcon"},
        {std::nullopt, OverviewState::waiting, "MenuBarIcon"},
        {std::nullopt, OverviewState::ready, "MenuBarIcon"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarLabel::iconSymbol(c.flash, c.state), c.symbol) << rawValue(c.state);
    }
}

TEST(MenuBarLabelTest, EveryIconDrawsAndCarriesItsThemeName) {
    for (const char* symbol :
         {"checkmark.circle", "exclamationmark.triangle", "pause.circle", "MenuBarIcon"}) {
        const QIcon icon = MenuBarLabel::icon(symbol);
        // An icon can exist and still draw nothing, so a pixmap is really asked for.
        EXPECT_FALSE(icon.pixmap(22, 22).isNull()) << symbol;
        EXPECT_FALSE(icon.name().isEmpty()) << symbol;
        // A tray host may look the icon up by its name, so the icon must carry the one that
        // iconName gives.
        EXPECT_EQ(icon.name(), MenuBarLabel::iconName(symbol)) << symbol;
    }
    EXPECT_EQ(MenuBarLabel::toolTip(), "Vantorel");
}

} // namespace
} // namespace vantorel
