/*
 * Converts outbox origins to and from JSON through the shared raw-value helpers, with the same
 * pair of overloads for sorted and for insertion-ordered JSON objects.
 */
#include "core/library/OutboxOrigin.h"

#include <nlohmann/json.hpp>

namespace vantorel {

void to_json(nlohmann::json& json, OutboxOrigin value) {
    rawValueToJson(json, value);
}
void from_json(const nlohmann::json& json, OutboxOrigin& value) {
    rawValueFromJson(json, value);
}
void to_json(nlohmann::ordered_json& json, OutboxOrigin value) {
    rawValueToJson(json, value);
}
void from_json(const nlohmann::ordered_json& json, OutboxOrigin& value) {
    rawValueFromJson(json, value);
}

} // namespace vantorel
