/*
 * Filters text scalar by scalar, composes what is left to NFC and optionally trims it. isDropped
 * holds the filter's rule on its own, so that other code, such as the CSV formula check, can apply
 * the same one.
 */
#include "core/codes/TextSanitizer.h"

#include "core/base/Unicode.h"

#include <unicode/uchar.h>

namespace vantorel {

// ASCII is settled without asking ICU: control characters go, including TAB and line breaks, and
// the space stays.
bool TextSanitizer::isDropped(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar < 0x20 || scalar == 0x7F;
    }
    auto c = static_cast<UChar32>(scalar);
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
        break;
    }
    // Catches scalars whose general category looks harmless, such as the variation selector
    // U+FE0F, which is a nonspacing mark.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
}

std::string TextSanitizer::sanitize(std::string_view text, bool trimming) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, pos, scalar)) {
        if (!isDropped(scalar)) {
            unicode::appendScalar(kept, scalar);
        }
    }
    // Composing must follow the filtering: in "e", U+200B, U+0301 the dropped middle scalar kept
    // the accent apart, and only now can the two join as U+00E9.
    std::string normalized = unicode::isNFC(kept) ? std::move(kept) : unicode::nfc(kept);
    if (!trimming) {
        return normalized;
    }
    std::string_view trimmed = unicode::trimWhiteSpaceProperty(normalized);
    if (trimmed.size() == normalized.size()) {
        return normalized;
    }
    return std::string(trimmed);
}

} // namespace vantorel
