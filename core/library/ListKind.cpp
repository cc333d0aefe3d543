/*
 * Converts list kinds to and from JSON through the shared raw-value helpers, with one pair of
 * overloads for each of nlohmann's two JSON types.
 */
#include "core/library/ListKind.h"

#include <nlohmann/json.hpp>

namespace vantorel {

void to_json(nlohmann::json& json, ListKind kind) {
    rawValueToJson(json, kind);
}
void from_json(const nlohmann::json& json, ListKind& kind) {
    rawValueFromJson(json, kind);
}
void to_json(nlohmann::ordered_json& json, ListKind kind) {
    rawValueToJson(json, kind);
}
void from_json(const nlohmann::ordered_json& json, ListKind& kind) {
    rawValueFromJson(json, kind);
}

} // namespace vantorel
