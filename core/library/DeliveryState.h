#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// Where a scan stands with a computer: waiting in the outbox, the result the computer
// reported, or given up.
enum class DeliveryState { queued, typed, logged, duplicate, rejected, notSent };

template <> struct RawValues<DeliveryState> {
    static constexpr std::array<std::string_view, 6> names{"queued",    "typed",    "logged",
                                                           "duplicate", "rejected", "notSent"};
};

void to_json(nlohmann::json& json, DeliveryState state);
void from_json(const nlohmann::json& json, DeliveryState& state);
void to_json(nlohmann::ordered_json& json, DeliveryState state);
void from_json(const nlohmann::ordered_json& json, DeliveryState& state);

} // namespace vantorel
