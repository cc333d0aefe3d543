#pragma once

#include "protocol/WireTypes.h"

#include <optional>
#include <string>

namespace vantorel {

// The app's answer to one scan, acknowledged to the phone.
struct ScanDecision {
    AckResult result;
    std::optional<AckReason> reason = std::nullopt;
    std::optional<std::string> detail = std::nullopt;

    friend bool operator==(const ScanDecision&, const ScanDecision&) = default;
};

} // namespace vantorel
