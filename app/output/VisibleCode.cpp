#include "app/output/VisibleCode.h"

#include "core/Unicode.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace vantorel {
namespace {

bool needsMarker(char32_t scalar) {
    const auto c = static_cast<UChar32>(scalar);
    switch (u_charType(c)) {
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return true;
    default:
        return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
               u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
    }
}

} // namespace

std::string visibleCode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, pos, scalar)) {
        if (scalar <= 0x1F) {
            unicode::appendScalar(result, 0x2400 + scalar);
        } else if (scalar == 0x7F) {
            unicode::appendScalar(result, 0x2421);
        } else if (needsMarker(scalar)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(scalar));
            result += "\u27E8U+";
            result += hex;
            result += "\u27E9";
        } else {
            unicode::appendScalar(result, scalar);
        }
    }
    return result;
}

} // namespace vantorel
