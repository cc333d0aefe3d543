/*
 * Stores an ExportFormat in JSON through the shared raw value helpers, with one overload pair for
 * each of nlohmann's two JSON types, found by argument-dependent lookup.
 */
#include "core/csv/ExportFormat.h"

#include <nlohmann/json.hpp>

namespace vantorel {

void to_json(nlohmann::json& json, ExportFormat format) {
    rawValueToJson(json, format);
}
void from_json(const nlohmann::json& json, ExportFormat& format) {
    rawValueFromJson(json, format);
}
void to_json(nlohmann::ordered_json& json, ExportFormat format) {
    rawValueToJson(json, format);
}
void from_json(const nlohmann::ordered_json& json, ExportFormat& format) {
    rawValueFromJson(json, format);
}

} // namespace vantorel
