#pragma once

#include "core/base/RawValueEnum.h"

#include <array>
#include <string_view>

namespace vantorel {

// The settings window's tabs, in the order it shows them. Not stored.
enum class SettingsTab { general, output, safety, log, network };

template <> struct RawValues<SettingsTab> {
    static constexpr std::array<std::string_view, 5> names{"general", "output", "safety", "log", "network"};
};

} // namespace vantorel
