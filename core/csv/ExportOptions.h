#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// Which parts an export writes. The text format ignores all of them.
struct ExportOptions {
    bool includeHeader = true;    // the title row (CSV only)
    bool includeTimestamp = true; // Scanned At
    bool includeSymbology = true; // Type
    bool includeQuantity = true;
    bool includeNote = true;
    bool includeStatus = false;
    bool includeExpected = true; // Expected and Check, check lists only
    bool includeBOM = true;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// All eight keys are written. Reading is lenient per key: a missing, null or non-boolean
// value takes its default; only a value that is not an object fails.
void to_json(nlohmann::json& json, const ExportOptions& options);
void from_json(const nlohmann::json& json, ExportOptions& options);
void to_json(nlohmann::ordered_json& json, const ExportOptions& options);
void from_json(const nlohmann::ordered_json& json, ExportOptions& options);

} // namespace vantorel
