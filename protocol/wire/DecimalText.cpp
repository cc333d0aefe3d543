/*
 * Parses signed decimal text without locale, white space or exceptions, and narrows the result to
 * a port. The digits are gathered as an unsigned magnitude and the sign is applied last, because
 * the smallest value has no positive counterpart.
 */
#include "protocol/wire/DecimalText.h"

#include <limits>

namespace vantorel {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^63 for the smallest value.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so nothing wraps. After 922337203685477580, a digit 8 passes
        // and reaches exactly 2^63, while a 9 lowers the bound to ...579 and is refused.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 does not fit the signed type, so it cannot be cast and negated like the other
    // magnitudes.
    if (negative) {
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude == limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> decimalPort(std::string_view text, bool allowMinus) {
    if (!allowMinus && !text.empty() && text[0] == '-') {
        return std::nullopt;
    }
    auto value = decimalInteger(text);
    if (!value || *value < 0 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

} // namespace vantorel
