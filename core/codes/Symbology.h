#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

// The kind of barcode a scan came from. Stored (JSON, wire) as the case name.
enum class Symbology {
    ean8,
    ean13,
    upca,
    upce,
    code39,
    code93,
    code128,
    itf14,
    interleaved2of5,
    codabar,
    qr,
    microQR,
    dataMatrix,
    pdf417,
    microPDF417,
    aztec,
    gs1DataBar,
    gs1DataBarExpanded,
    gs1DataBarLimited,
    manual,
    unknown,
};

// Every case in declaration order.
std::span<const Symbology> allSymbologies();
// The cases a user may pick: all but upca, manual and unknown.
std::span<const Symbology> selectableSymbologies();

std::string_view rawValue(Symbology symbology);
std::string_view displayName(Symbology symbology);
bool isTwoDimensional(Symbology symbology);

// Exact, case-sensitive case name.
std::optional<Symbology> symbologyFromRawValue(std::string_view text);
// Lenient reading of a symbology that arrives as text; never fails, `unknown` at worst.
Symbology parseSymbology(std::string_view text);

// Written as the case name; read leniently from any string (a non-string is a type error).
void to_json(nlohmann::json& json, Symbology symbology);
void from_json(const nlohmann::json& json, Symbology& symbology);
void to_json(nlohmann::ordered_json& json, Symbology symbology);
void from_json(const nlohmann::ordered_json& json, Symbology& symbology);

} // namespace vantorel
