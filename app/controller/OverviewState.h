#pragma once

#include "core/base/RawValueEnum.h"

#include <array>
#include <string_view>

namespace vantorel {

// The one overall state the user sees first. Declaration order is the order of precedence in
// which the controller picks a case.
enum class OverviewState {
    receiverError,
    accessibilityNeeded,
    localNetworkBlocked,
    needsPairing,
    paused,
    waiting,
    ready,
};

template <> struct RawValues<OverviewState> {
    static constexpr std::array<std::string_view, 7> names{
        "receiverError", "accessibilityNeeded", "localNetworkBlocked", "needsPairing", "paused", "waiting",
        "ready"};
};

} // namespace vantorel
