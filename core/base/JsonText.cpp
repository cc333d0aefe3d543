/*
 * Writes text as a quoted JSON string, copying unchanged bytes in whole runs. `run` marks where
 * the uncopied bytes begin; a byte that needs an escape or a replacement first flushes the run
 * before it, then starts a new one after itself.
 */
#include "core/base/JsonText.h"

#include "core/base/Unicode.h"

namespace vantorel {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // An ill-formed sequence is read as U+FFFD one byte long.
            std::size_t next = i;
            char32_t scalar = 0;
            unicode::nextScalar(text, next, scalar);
            // A well-formed sequence here has two to four bytes, so a step of one means a bad
            // byte. A real U+FFFD takes three and is copied as it is.
            if (next - i > 1) {
                i = next;
                continue;
            }
        } else if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += "\xEF\xBF\xBD";
            }
        }
        run = ++i;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

} // namespace vantorel
