#pragma once

#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireTypes.h"

#include <optional>
#include <string>

namespace vantorel {

// The app's answer to one scan, acknowledged to the phone and kept in the scan ledger.
struct ScanDecision {
    AckResult result;
    std::optional<AckReason> reason = std::nullopt;
    std::optional<std::string> detail = std::nullopt;

    // {"result", "reason"?, "detail"?}. Reading needs a known "result"; a "reason" this side does
    // not know reads as absent, so decisions stored by a newer version still load.
    WireJson toJson() const;
    static ScanDecision fromJson(const WireJson& json);

    friend bool operator==(const ScanDecision&, const ScanDecision&) = default;
};

} // namespace vantorel
