/*
 * Defines the sort orders of an entry query with their raw names, and declares the conversions for
 * both JSON types.
 */
#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// The order in which an entry query returns entries.
enum class EntrySort { newest, oldest, codeAscending, quantityDescending };

// The names stand in the enumerators' order: `codeAscending` has value 2 and is `names[2]`.
template <> struct RawValues<EntrySort> {
    static constexpr std::array<std::string_view, 4> names{"newest", "oldest", "codeAscending",
                                                           "quantityDescending"};
};

void to_json(nlohmann::json& json, EntrySort value);
void from_json(const nlohmann::json& json, EntrySort& value);
void to_json(nlohmann::ordered_json& json, EntrySort value);
void from_json(const nlohmann::ordered_json& json, EntrySort& value);

} // namespace vantorel
