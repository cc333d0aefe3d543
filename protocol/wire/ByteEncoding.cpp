/*
 * Converts bytes to hex and base64url text, decodes the latter strictly, and cleans display names.
 * The base64 work is left to libsodium, with checks around it for what the library would let
 * through or report differently.
 */
#include "protocol/wire/ByteEncoding.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"

#include <sodium.h>

namespace vantorel {

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string base64URLEncoded(std::span<const std::uint8_t> bytes) {
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes a terminating NUL: 32 bytes need 44 characters here, of which 43
    // are text.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1); // the terminator that the encoded length counts
    return text;
}

std::optional<Bytes> base64URLDecoded(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    for (char c : text) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
        if (!allowed) {
            return std::nullopt;
        }
    }
    // Four characters carry three bytes, so one left over holds just 6 bits and cannot complete a
    // byte.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    // Room for the longest result: 43 characters give 43 / 4 * 3 + 2 = 32 bytes. The real length
    // replaces this below.
    Bytes bytes(text.size() / 4 * 3 + 2);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium does not fail on unparsed trailing text, so the pointer must
    // be compared with the end of the input.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string sanitizedDisplayName(std::string_view name) {
    // The sanitizer's scalar filter and composition are exactly this cleaning; only the trim
    // differs (white space and newlines here, not the White_Space property).
    std::string cleaned = TextSanitizer::sanitize(name, false);
    std::string_view trimmed = unicode::trimWhitespacesAndNewlines(cleaned);
    if (trimmed.size() == cleaned.size()) {
        return cleaned;
    }
    // The view points into cleaned, so the text is copied out before that string is destroyed.
    return std::string(trimmed);
}

} // namespace vantorel
