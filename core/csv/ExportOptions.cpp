/*
 * Converts ExportOptions to and from JSON by looping over one table that pairs a key with a
 * pointer to its bool member, so both directions use the same keys. The two templates serve both
 * of nlohmann's JSON types. A new option is neither saved nor loaded until it has a row in the
 * table.
 */
#include "core/csv/ExportOptions.h"

#include "core/base/DecodingError.h"
#include "core/base/LenientJson.h"

namespace vantorel {
namespace {

struct Flag {
    const char* key;
    bool ExportOptions::*field;
};

constexpr Flag flags[] = {
    {"includeHeader", &ExportOptions::includeHeader},
    {"includeTimestamp", &ExportOptions::includeTimestamp},
    {"includeSymbology", &ExportOptions::includeSymbology},
    {"includeQuantity", &ExportOptions::includeQuantity},
    {"includeNote", &ExportOptions::includeNote},
    {"includeStatus", &ExportOptions::includeStatus},
    {"includeExpected", &ExportOptions::includeExpected},
    {"includeBOM", &ExportOptions::includeBOM},
};

template <typename Json> void write(Json& json, const ExportOptions& options) {
    json = Json::object();
    // ordered_json keeps insertion order, so there the table's order is the output order.
    for (const Flag& flag : flags) {
        json[flag.key] = options.*flag.field;
    }
}

template <typename Json> void read(const Json& json, ExportOptions& options) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    }
    // Starts from the defaults and fills a local copy, so options keeps its old value if reading
    // throws.
    ExportOptions read;
    for (const Flag& flag : flags) {
        read.*flag.field = lenient::boolean(json, flag.key).value_or(read.*flag.field);
    }
    options = read;
}

} // namespace

void to_json(nlohmann::json& json, const ExportOptions& options) {
    write(json, options);
}
void from_json(const nlohmann::json& json, ExportOptions& options) {
    read(json, options);
}
void to_json(nlohmann::ordered_json& json, const ExportOptions& options) {
    write(json, options);
}
void from_json(const nlohmann::ordered_json& json, ExportOptions& options) {
    read(json, options);
}

} // namespace vantorel
