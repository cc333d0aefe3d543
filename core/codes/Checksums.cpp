/*
 * Checks retail codes by recomputing their last digit from the digits before it. Both validators
 * first require plain ASCII digits and a fitting length, then convert to digit values; an 8-digit
 * UPC-E is also expanded to 11 digits, because its check digit belongs to the long form.
 */
#include "core/codes/Checksums.h"

namespace vantorel {

bool isAllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The text must already have passed isAllDigits, since nothing is checked here.
std::vector<int> Checksums::digits(std::string_view text) {
    std::vector<int> values;
    values.reserve(text.size());
    for (char c : text) {
        values.push_back(c - '0');
    }
    return values;
}

// Weights start at 3 on the rightmost digit, so the result does not depend on the length. For 1,
// 2, 3 the sum is 9 + 2 + 3 = 14 and the check digit 6. The outer remainder turns 10 into 0 when
// the sum is a multiple of ten.
int Checksums::gs1CheckDigit(std::span<const int> digits) {
    int sum = 0;
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += *it * weight;
        weight = 4 - weight;
    }
    return (10 - sum % 10) % 10;
}

bool Checksums::isValidGTIN(std::string_view text) {
    if (!isAllDigits(text)) {
        return false;
    }
    // This also keeps the copy below within its 14 slots.
    if (text.size() != 8 && text.size() != 12 && text.size() != 13 && text.size() != 14) {
        return false;
    }
    std::array<int, 14> values{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        values[i] = text[i] - '0';
    }
    std::span<const int> all(values.data(), text.size());
    return gs1CheckDigit(all.first(all.size() - 1)) == all.back();
}

std::optional<std::array<int, 11>> Checksums::expandUPCE(std::span<const int> digits) {
    if (digits.size() != 8 || digits[0] > 1) {
        return std::nullopt;
    }
    const int ns = digits[0], d1 = digits[1], d2 = digits[2], d3 = digits[3], d4 = digits[4], d5 = digits[5],
              d6 = digits[6];
    // The last digit d6 tells where the dropped zeros go back. With 0 1 2 3 4 5 and d6 = 6 the
    // result is 0 1 2 3 4 5 0 0 0 0 6; with d6 = 3 it is 0 1 2 3 0 0 0 0 0 4 5.
    switch (d6) {
    case 0:
    case 1:
    case 2:
        return std::array<int, 11>{ns, d1, d2, d6, 0, 0, 0, 0, d3, d4, d5};
    case 3:
        return std::array<int, 11>{ns, d1, d2, d3, 0, 0, 0, 0, 0, d4, d5};
    case 4:
        return std::array<int, 11>{ns, d1, d2, d3, d4, 0, 0, 0, 0, 0, d5};
    default:
        return std::array<int, 11>{ns, d1, d2, d3, d4, d5, 0, 0, 0, 0, d6};
    }
}

bool Checksums::isValidUPCE(std::string_view text) {
    if (!isAllDigits(text) || text.size() != 8) {
        return false;
    }
    std::array<int, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = text[i] - '0';
    }
    auto expanded = expandUPCE(values);
    return expanded && gs1CheckDigit(*expanded) == values[7];
}

} // namespace vantorel
