/*
 * Converts the sort order to and from JSON through the shared raw-value helpers, once for the
 * plain and once for the ordered JSON type.
 */
#include "core/library/EntrySort.h"

#include <nlohmann/json.hpp>

namespace vantorel {

void to_json(nlohmann::json& json, EntrySort value) {
    rawValueToJson(json, value);
}
void from_json(const nlohmann::json& json, EntrySort& value) {
    rawValueFromJson(json, value);
}
void to_json(nlohmann::ordered_json& json, EntrySort value) {
    rawValueToJson(json, value);
}
void from_json(const nlohmann::ordered_json& json, EntrySort& value) {
    rawValueFromJson(json, value);
}

} // namespace vantorel
