/*
 * Grades a counted quantity against its expectation and stores the resulting status in JSON by its
 * raw name.
 */
#include "core/library/ChecklistStatus.h"

#include <nlohmann/json.hpp>

namespace vantorel {

ChecklistStatus checklistStatus(std::int64_t quantity, std::optional<std::int64_t> expectedQuantity) {
    if (!expectedQuantity) {
        return ChecklistStatus::extra;
    }
    // Comes before the comparisons, so a count of 0 against an expectation of 0 is missing, not
    // found. With 5 expected, 3 is partial, 5 is found and 6 is over.
    if (quantity < 1) {
        return ChecklistStatus::missing;
    }
    if (quantity < *expectedQuantity) {
        return ChecklistStatus::partial;
    }
    return quantity == *expectedQuantity ? ChecklistStatus::found : ChecklistStatus::over;
}

void to_json(nlohmann::json& json, ChecklistStatus status) {
    rawValueToJson(json, status);
}
void from_json(const nlohmann::json& json, ChecklistStatus& status) {
    rawValueFromJson(json, status);
}
void to_json(nlohmann::ordered_json& json, ChecklistStatus status) {
    rawValueToJson(json, status);
}
void from_json(const nlohmann::ordered_json& json, ChecklistStatus& status) {
    rawValueFromJson(json, status);
}

} // namespace vantorel
