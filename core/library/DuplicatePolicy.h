#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// What adding a code that a list already holds does.
enum class DuplicatePolicy { allow, warn, ignore };

template <> struct RawValues<DuplicatePolicy> {
    static constexpr std::array<std::string_view, 3> names{"allow", "warn", "ignore"};
};

void to_json(nlohmann::json& json, DuplicatePolicy value);
void from_json(const nlohmann::json& json, DuplicatePolicy& value);
void to_json(nlohmann::ordered_json& json, DuplicatePolicy value);
void from_json(const nlohmann::ordered_json& json, DuplicatePolicy& value);

} // namespace vantorel
