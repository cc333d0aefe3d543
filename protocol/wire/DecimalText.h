#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

// A decimal integer as text: an optional "+" or "-", then one or more ASCII digits (leading
// zeros allowed), nothing else, within the signed 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// A port number as text: as decimalInteger, from 0 to 65535 ("-0" is 0). Without allowMinus
// only a "+" may lead.
std::optional<std::uint16_t> decimalPort(std::string_view text, bool allowMinus);

} // namespace vantorel
