#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// What a line break inside a code becomes. Stored as the case name.
enum class LineBreakHandling { space, tab, enter, remove };

// Which characters the output may hold. Stored as the case name.
enum class OutputCharacterSet { printableASCII, unicode };

std::span<const LineBreakHandling> allLineBreakHandlings();
std::span<const OutputCharacterSet> allOutputCharacterSets();

std::string_view rawValue(LineBreakHandling handling);
std::string_view rawValue(OutputCharacterSet characterSet);
std::optional<LineBreakHandling> lineBreakHandlingFromRawValue(std::string_view text);
std::optional<OutputCharacterSet> outputCharacterSetFromRawValue(std::string_view text);

// How the scanned code is prepared before it is typed.
struct OutputOptions {
    // Typed in place of each GS1 group separator; none removes them. An empty string is a
    // set value, distinct from none.
    std::optional<std::string> groupSeparatorReplacement;
    LineBreakHandling lineBreaks = LineBreakHandling::space;
    OutputCharacterSet characterSet = OutputCharacterSet::printableASCII;
    bool uppercase = false;
    // In Unicode scalars, one more per key between the lines of a multi-line code.
    std::int64_t maxBarcodeLength = 512;

    bool operator==(const OutputOptions&) const = default;
};

// Written with the keys in field order, the separator only when set. Reading is lenient:
// anything but an object throws DecodingError; each absent, null or bad key takes its default.
void to_json(nlohmann::ordered_json& json, const OutputOptions& options);
void from_json(const nlohmann::json& json, OutputOptions& options);
void from_json(const nlohmann::ordered_json& json, OutputOptions& options);

} // namespace vantorel
