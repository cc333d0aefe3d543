#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// Cleans text from outside (codes, device and list names, imported lines) before it is typed,
// shown, stored or compared: drops invisible and dangerous scalars, composes to NFC and, when
// asked, trims White_Space from both ends. Pure and idempotent; ill-formed UTF-8 becomes U+FFFD.
class TextSanitizer {
  public:
    static std::string sanitize(std::string_view text, bool trimming = true);

    // Whether the filter drops this scalar.
    static bool isDropped(char32_t scalar);
};

} // namespace vantorel
