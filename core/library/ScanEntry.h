#pragma once

#include "core/base/Uuid.h"
#include "core/codes/Symbology.h"
#include "core/library/ChecklistStatus.h"
#include "core/library/Delivery.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// One entry of a scan list.
struct ScanEntry {
    Uuid id;
    Uuid listId;
    std::string code;
    Symbology symbology = Symbology::unknown;
    double scannedAt = 0; // seconds since 1970
    std::int64_t quantity = 0;
    // Set for the entries a checklist expects.
    std::optional<std::int64_t> expectedQuantity;
    // Empty when there is none.
    std::string note;
    bool isDuplicate = false;
    std::optional<Delivery> lastDelivery;
    // Takes part in checklist accounting: expected items and extras of a check list alike.
    bool isChecklistEntry = false;

    // None for an entry outside checklist accounting.
    std::optional<ChecklistStatus> checklistStatus() const;

    friend bool operator==(const ScanEntry&, const ScanEntry&) = default;
};

// "id", "listId", "code", "symbology", "scannedAt" and "quantity" are always written and
// required; "expectedQuantity" and "lastDelivery" only when present, "note" only when not
// empty, "isDuplicate" and "check" (for isChecklistEntry) only when true.
void to_json(nlohmann::json& json, const ScanEntry& entry);
void from_json(const nlohmann::json& json, ScanEntry& entry);
void to_json(nlohmann::ordered_json& json, const ScanEntry& entry);
void from_json(const nlohmann::ordered_json& json, ScanEntry& entry);

} // namespace vantorel
