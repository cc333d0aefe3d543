/*
 * Stores a DeliveryState in JSON by its raw name through the shared helpers, with one overload
 * pair for each of nlohmann's two JSON types.
 */
#include "core/library/DeliveryState.h"

#include <nlohmann/json.hpp>

namespace vantorel {

void to_json(nlohmann::json& json, DeliveryState state) {
    rawValueToJson(json, state);
}
void from_json(const nlohmann::json& json, DeliveryState& state) {
    rawValueFromJson(json, state);
}
void to_json(nlohmann::ordered_json& json, DeliveryState state) {
    rawValueToJson(json, state);
}
void from_json(const nlohmann::ordered_json& json, DeliveryState& state) {
    rawValueFromJson(json, state);
}

} // namespace vantorel
