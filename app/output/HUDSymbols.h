#pragma once

#include <array>
#include <string_view>

// The symbols the heads-up panel shows at its leading edge, by name; each ships as
// widgets/icons/<name>.svg. A name used anywhere else draws nothing.
namespace vantorel::HUDSymbols {

inline constexpr std::string_view typed = "checkmark.circle.fill";
inline constexpr std::string_view notTyped = "exclamationmark.triangle.fill";
inline constexpr std::string_view ownApp = "cursorarrow.click.2";
inline constexpr std::string_view countdown = "keyboard";
// Waiting is a clock, as in the app's windows.
inline constexpr std::string_view waiting = "clock";
inline constexpr std::string_view paused = "pause.circle.fill";
inline constexpr std::string_view resumed = "play.circle.fill";

inline constexpr std::array all{typed, notTyped, ownApp, countdown, waiting, paused, resumed};

} // namespace vantorel::HUDSymbols
