#pragma once

#include "core/library/DeliveryState.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace vantorel {

// The last delivery of an entry to a computer.
struct Delivery {
    DeliveryState state = DeliveryState::queued;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    std::string computerId;
    double updatedAt = 0; // seconds since 1970

    friend bool operator==(const Delivery&, const Delivery&) = default;
};

// Keys "state", "reason", "detail", "computerId", "updatedAt"; "reason" and "detail" are
// written only when present and are the only optional ones.
void to_json(nlohmann::json& json, const Delivery& delivery);
void from_json(const nlohmann::json& json, Delivery& delivery);
void to_json(nlohmann::ordered_json& json, const Delivery& delivery);
void from_json(const nlohmann::ordered_json& json, Delivery& delivery);

} // namespace vantorel
