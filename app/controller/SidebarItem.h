#pragma once

#include "core/base/RawValueEnum.h"

#include <array>
#include <string_view>

namespace vantorel {

// The main window's sidebar pages, in the order it lists them.
enum class SidebarItem { overview, devices, log };

template <> struct RawValues<SidebarItem> {
    static constexpr std::array<std::string_view, 3> names{"overview", "devices", "log"};
};

} // namespace vantorel
