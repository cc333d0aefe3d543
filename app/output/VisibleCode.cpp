/*
 * Rewrites a text scalar by scalar, testing for C0 controls and DEL before asking the sanitizer,
 * so that those get a picture and not a hex form.
 */
#include "app/output/VisibleCode.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"

#include <cstdio>

namespace vantorel {

std::string visibleCode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, pos, scalar)) {
        if (scalar <= 0x1F) {
            // The pictures follow the order of the controls: 0x1D becomes U+241D.
            unicode::appendScalar(result, 0x2400 + scalar);
        } else if (scalar == 0x7F) {
            unicode::appendScalar(result, 0x2421);
        } else if (TextSanitizer::isDropped(scalar)) {
            // The scalars the sanitizer drops are exactly the ones a reader cannot see.
            char hex[16];
            // Pads to four digits, so 0xAD would print as 00AD; longer values keep all their
            // digits.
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
