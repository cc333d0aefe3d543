#pragma once

// Small conversions used throughout the protocol: lower-case hex, base64url without padding,
// and the cleaning of display names that cross the wire.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

using Bytes = std::vector<std::uint8_t>;

// Two lower-case hex digits per byte, high nibble first.
std::string hexString(std::span<const std::uint8_t> bytes);

// URL-safe base64 without "=" padding.
std::string base64URLEncoded(std::span<const std::uint8_t> bytes);

// The bytes of base64url text, or nothing when the text is not valid. Trailing "=" is
// accepted; "+", "/", white space and anything non-ASCII are not. Only the canonical text of
// the bytes is accepted: unused bits of the last character must be zero, so one key has one text.
std::optional<Bytes> base64URLDecoded(std::string_view text);

// Drops invisible, control and unassigned scalars, composes to NFC and trims white space and
// line breaks from both ends. The result may be empty.
std::string sanitizedDisplayName(std::string_view name);

} // namespace vantorel
