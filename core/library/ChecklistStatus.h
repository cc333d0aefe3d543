#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace vantorel {

// The standing of one checklist entry against its expected quantity.
enum class ChecklistStatus { missing, partial, found, over, extra };

template <> struct RawValues<ChecklistStatus> {
    static constexpr std::array<std::string_view, 5> names{"missing", "partial", "found", "over", "extra"};
};

// A counted quantity against its expectation: no expectation is `extra`, nothing counted is
// `missing` (whatever is expected), then below, equal or above the expectation.
ChecklistStatus checklistStatus(std::int64_t quantity, std::optional<std::int64_t> expectedQuantity);

void to_json(nlohmann::json& json, ChecklistStatus status);
void from_json(const nlohmann::json& json, ChecklistStatus& status);
void to_json(nlohmann::ordered_json& json, ChecklistStatus status);
void from_json(const nlohmann::ordered_json& json, ChecklistStatus& status);

} // namespace vantorel
