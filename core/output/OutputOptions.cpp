/*
 * Reads and writes the options that prepare a code for typing, and maps their two enums to stored
 * names. Each enum has a table of cases and a table of names, which the lookups in both directions
 * share. Reading starts from the default options and replaces only what it finds in usable form,
 * so damaged or older settings still load.
 */
#include "core/output/OutputOptions.h"

#include "core/base/DecodingError.h"

#include <nlohmann/json.hpp>

#include <array>

namespace vantorel {
namespace {

// Cases and names are parallel arrays: entry i of one belongs to entry i of the other. Both also
// follow the enum's declaration order, because rawValue indexes the names by the enum's number.
constexpr std::array<LineBreakHandling, 4> lineBreakCases{
    LineBreakHandling::space, LineBreakHandling::tab, LineBreakHandling::enter, LineBreakHandling::remove};
constexpr std::array<std::string_view, 4> lineBreakNames{"space", "tab", "enter", "remove"};

constexpr std::array<OutputCharacterSet, 2> characterSetCases{OutputCharacterSet::printableASCII,
                                                              OutputCharacterSet::unicode};
constexpr std::array<std::string_view, 2> characterSetNames{"printableASCII", "unicode"};

// Sharing N between both arrays makes a case added to only one of them a compile error. A wrong
// order is not caught.
template <typename Enum, std::size_t N>
std::optional<Enum> fromName(const std::array<Enum, N>& cases, const std::array<std::string_view, N>& names,
                             std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            return cases[i];
        }
    }
    return std::nullopt;
}

// The string under `key`, or none when it is absent or not a string.
template <typename Json> std::optional<std::string> stringAt(const Json& json, const char* key) {
    // A JSON null is not a string, so it counts as absent. An empty string is returned as a set
    // value.
    auto found = json.find(key);
    if (found == json.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->template get<std::string>();
}

template <typename Json> void read(const Json& json, OutputOptions& options) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    }
    // Holds the defaults until a key overrides them. Filling a local also means that fields
    // missing from the JSON do not keep old values from `options`.
    OutputOptions decoded;
    decoded.groupSeparatorReplacement = stringAt(json, "groupSeparatorReplacement");
    if (auto name = stringAt(json, "lineBreaks")) {
        // An unknown name falls back to the default already in `decoded`: "Tab" does not match
        // "tab", so line breaks stay at space.
        decoded.lineBreaks = lineBreakHandlingFromRawValue(*name).value_or(decoded.lineBreaks);
    }
    if (auto name = stringAt(json, "characterSet")) {
        decoded.characterSet = outputCharacterSetFromRawValue(*name).value_or(decoded.characterSet);
    }
    // Only a real JSON boolean counts; 1 or "true" leaves uppercase at false.
    if (auto found = json.find("uppercase"); found != json.end() && found->is_boolean()) {
        decoded.uppercase = found->template get<bool>();
    }
    if (auto found = json.find("maxBarcodeLength"); found != json.end()) {
        // Any value jsonInt64 yields is taken without a range check, including zero or a negative
        // number, with which every code is too long.
        decoded.maxBarcodeLength = jsonInt64(*found).value_or(decoded.maxBarcodeLength);
    }
    options = std::move(decoded);
}

} // namespace

std::span<const LineBreakHandling> allLineBreakHandlings() {
    return lineBreakCases;
}
std::span<const OutputCharacterSet> allOutputCharacterSets() {
    return characterSetCases;
}

std::string_view rawValue(LineBreakHandling handling) {
    return lineBreakNames[static_cast<std::size_t>(handling)];
}
std::string_view rawValue(OutputCharacterSet characterSet) {
    return characterSetNames[static_cast<std::size_t>(characterSet)];
}

std::optional<LineBreakHandling> lineBreakHandlingFromRawValue(std::string_view text) {
    return fromName(lineBreakCases, lineBreakNames, text);
}
std::optional<OutputCharacterSet> outputCharacterSetFromRawValue(std::string_view text) {
    return fromName(characterSetCases, characterSetNames, text);
}

void to_json(nlohmann::ordered_json& json, const OutputOptions& options) {
    json = nlohmann::ordered_json::object();
    // Leaving the key out is how none is stored. An empty replacement is still written, so the two
    // stay distinct after reading back.
    if (options.groupSeparatorReplacement) {
        json["groupSeparatorReplacement"] = *options.groupSeparatorReplacement;
    }
    json["lineBreaks"] = rawValue(options.lineBreaks);
    json["characterSet"] = rawValue(options.characterSet);
    json["uppercase"] = options.uppercase;
    json["maxBarcodeLength"] = options.maxBarcodeLength;
}

void from_json(const nlohmann::json& json, OutputOptions& options) {
    read(json, options);
}
void from_json(const nlohmann::ordered_json& json, OutputOptions& options) {
    read(json, options);
}

} // namespace vantorel
