/*
 * Maps each symbology to its stored name and its display name, and reads names back. One
 * compile-time table feeds everything: the lists of all and of selectable cases are derived from
 * it, and the name lookups index or search it. The JSON functions write the stored name and read
 * through parseSymbology, so an unfamiliar string becomes unknown instead of an error.
 */
#include "core/codes/Symbology.h"

#include "core/base/Unicode.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vantorel {
namespace {

// One table row: raw is the name that gets stored and parsed, display is the one given out by
// displayName.
struct Names {
    Symbology symbology;
    std::string_view raw;
    std::string_view display;
};

// Rows must follow the declaration order of the enum, because namesOf uses the enum value as the
// index. The size is set by hand: a missing row would leave a last entry with empty names and the
// symbology ean8, which has the value 0.
constexpr std::array<Names, 21> names{{
    {Symbology::ean8, "ean8", "EAN-8"},
    {Symbology::ean13, "ean13", "EAN-13"},
    {Symbology::upca, "upca", "UPC-A"},
    {Symbology::upce, "upce", "UPC-E"},
    {Symbology::code39, "code39", "Code 39"},
    {Symbology::code93, "code93", "Code 93"},
    {Symbology::code128, "code128", "Code 128"},
    {Symbology::itf14, "itf14", "ITF-14"},
    {Symbology::interleaved2of5, "interleaved2of5", "Interleaved 2 of 5"},
    {Symbology::codabar, "codabar", "Codabar"},
    {Symbology::qr, "qr", "QR Code"},
    {Symbology::microQR, "microQR", "Micro QR"},
    {Symbology::dataMatrix, "dataMatrix", "Data Matrix"},
    {Symbology::pdf417, "pdf417", "PDF417"},
    {Symbology::microPDF417, "microPDF417", "MicroPDF417"},
    {Symbology::aztec, "aztec", "Aztec"},
    {Symbology::gs1DataBar, "gs1DataBar", "GS1 DataBar"},
    {Symbology::gs1DataBarExpanded, "gs1DataBarExpanded", "GS1 DataBar Expanded"},
    {Symbology::gs1DataBarLimited, "gs1DataBarLimited", "GS1 DataBar Limited"},
    {Symbology::manual, "manual", "Manual"},
    {Symbology::unknown, "unknown", "Unknown"},
}};

constexpr std::array<Symbology, 21> all = [] {
    std::array<Symbology, 21> cases{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cases[i] = names[i].symbology;
    }
    return cases;
}();

// The size is the 21 cases less the 3 left out. If too few are left out for 18 places, the write
// past the end stops compilation; if too many, the spare places would hold ean8 again.
constexpr std::array<Symbology, 18> selectable = [] {
    std::array<Symbology, 18> cases{};
    std::size_t n = 0;
    for (Symbology s : all) {
        if (s != Symbology::upca && s != Symbology::manual && s != Symbology::unknown) {
            cases[n++] = s;
        }
    }
    return cases;
}();

// Expects a declared case, since the value is used as an index without a range check.
const Names& namesOf(Symbology symbology) {
    return names[static_cast<std::size_t>(symbology)];
}

template <typename Json> void write(Json& json, Symbology symbology) {
    json = std::string(rawValue(symbology));
}

// get_ref throws a type error when the JSON value is not a string, before symbology is touched.
template <typename Json> void read(const Json& json, Symbology& symbology) {
    symbology = parseSymbology(json.template get_ref<const std::string&>());
}

} // namespace

std::span<const Symbology> allSymbologies() {
    return all;
}
std::span<const Symbology> selectableSymbologies() {
    return selectable;
}

std::string_view rawValue(Symbology symbology) {
    return namesOf(symbology).raw;
}
std::string_view displayName(Symbology symbology) {
    return namesOf(symbology).display;
}

// A new two-dimensional case must be listed here, or the default counts it as not two-dimensional.
// manual and unknown also give false.
bool isTwoDimensional(Symbology symbology) {
    switch (symbology) {
    case Symbology::qr:
    case Symbology::microQR:
    case Symbology::dataMatrix:
    case Symbology::pdf417:
    case Symbology::microPDF417:
    case Symbology::aztec:
        return true;
    default:
        return false;
    }
}

std::optional<Symbology> symbologyFromRawValue(std::string_view text) {
    for (const Names& entry : names) {
        if (entry.raw == text) {
            return entry.symbology;
        }
    }
    return std::nullopt;
}

// Tries the exact name first, then compares trimmed and lower-cased text. The table's names are
// folded too, because some contain capitals, such as "dataMatrix". " EAN13 " is read as ean13, but
// "EAN-13" gives unknown, since display names are not searched.
Symbology parseSymbology(std::string_view text) {
    if (auto exact = symbologyFromRawValue(text)) {
        return *exact;
    }
    std::string folded = unicode::lowercased(unicode::trimWhitespacesAndNewlines(text));
    for (const Names& entry : names) {
        if (unicode::lowercased(entry.raw) == folded) {
            return entry.symbology;
        }
    }
    return Symbology::unknown;
}

void to_json(nlohmann::json& json, Symbology symbology) {
    write(json, symbology);
}
void from_json(const nlohmann::json& json, Symbology& symbology) {
    read(json, symbology);
}
void to_json(nlohmann::ordered_json& json, Symbology symbology) {
    write(json, symbology);
}
void from_json(const nlohmann::ordered_json& json, Symbology& symbology) {
    read(json, symbology);
}

} // namespace vantorel
