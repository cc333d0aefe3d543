#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

// True when the text is non-empty and every UTF-8 byte is an ASCII digit; other decimal
// digits (full-width, Arabic-Indic) are not digits here.
bool isAllDigits(std::string_view text);

// GS1 mod-10 check digits and the retail codes built on them.
class Checksums {
  public:
    // Digit values of a text that passed isAllDigits, most significant first.
    static std::vector<int> digits(std::string_view text);

    // Check digit of digits given without it, weights 3, 1, 3, ... from the right.
    static int gs1CheckDigit(std::span<const int> digits);

    // GTIN-8, -12, -13 or -14 with a correct check digit.
    static bool isValidGTIN(std::string_view text);

    // The 11 UPC-A digits (without check digit) of the 8 UPC-E digits ns d1..d6 check;
    // nothing for another count or a number system above 1.
    static std::optional<std::array<int, 11>> expandUPCE(std::span<const int> digits);

    // An 8-digit UPC-E whose check digit is that of its UPC-A expansion.
    static bool isValidUPCE(std::string_view text);
};

} // namespace vantorel
