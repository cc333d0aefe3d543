/*
 * Spaces out a 13-digit EAN-13 for reading, so 4006381333931 becomes 4 006381 333931, and hands
 * back other codes as they came.
 */
#include "core/codes/CodeFormatter.h"

#include "core/codes/Checksums.h"

namespace vantorel {

std::string CodeFormatter::format(std::string_view code, Symbology symbology) {
    if (symbology != Symbology::ean13 || code.size() != 13 || !isAllDigits(code)) {
        return std::string(code);
    }
    std::string grouped;
    // Thirteen digits plus two spaces.
    grouped.reserve(15);
    grouped.append(code.substr(0, 1))
        .append(" ")
        .append(code.substr(1, 6))
        .append(" ")
        .append(code.substr(7, 6));
    return grouped;
}

} // namespace vantorel
