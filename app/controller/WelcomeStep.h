#pragma once

#include "core/base/RawValueEnum.h"

#include <array>
#include <string_view>

namespace vantorel {

// The welcome flow's pages, in the order it shows them.
enum class WelcomeStep { accessibility, localNetwork, pair, tryIt };

template <> struct RawValues<WelcomeStep> {
    static constexpr std::array<std::string_view, 4> names{"accessibility", "localNetwork", "pair", "tryIt"};
};

} // namespace vantorel
