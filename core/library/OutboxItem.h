#pragma once

#include "core/base/Uuid.h"
#include "core/codes/Symbology.h"
#include "core/library/DeliveryState.h"
#include "core/library/OutboxOrigin.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// One scan addressed to one computer. After creation only state, reason, detail and
// updatedAt change.
struct OutboxItem {
    Uuid id;
    Uuid entryId;
    std::string computerId;
    std::int64_t seq = 0;
    OutboxOrigin origin = OutboxOrigin::live;
    std::string code;
    Symbology symbology = Symbology::unknown;
    std::int64_t quantity = 0;
    std::optional<std::string> listName;
    double createdAt = 0; // seconds since 1970
    DeliveryState state = DeliveryState::queued;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    double updatedAt = 0;

    bool isResolved() const { return state != DeliveryState::queued; }

    friend bool operator==(const OutboxItem&, const OutboxItem&) = default;
};

// The field names as keys; "listName", "reason" and "detail" are written only when present
// and are the only optional ones.
void to_json(nlohmann::json& json, const OutboxItem& item);
void from_json(const nlohmann::json& json, OutboxItem& item);
void to_json(nlohmann::ordered_json& json, const OutboxItem& item);
void from_json(const nlohmann::ordered_json& json, OutboxItem& item);

} // namespace vantorel
