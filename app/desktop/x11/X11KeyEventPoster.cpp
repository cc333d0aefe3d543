/*
 * Turns one key post of the typing engine into one call on the shared key poster. post() picks the
 * route: text goes out as a UTF-8 character, a control chord as a paste, and what remains as a
 * named key looked up by keysym(). The two static helpers keep no state, so the poster is all that
 * calls share.
 */
#include "app/desktop/x11/X11KeyEventPoster.h"

#include "app/output/TypingKey.h"

namespace vantorel {

std::optional<std::uint32_t> X11KeyEventPoster::keysym(std::uint16_t namedKeyCode) {
    std::optional<TypingKey> key = typingKeyForCode(namedKeyCode);
    if (!key) {
        return std::nullopt;
    }
    switch (*key) {
    case TypingKey::enter:
        return 0xff0d; // Return
    case TypingKey::tab:
        return 0xff09;
    case TypingKey::space:
        return 0x0020;
    case TypingKey::escape:
        return 0xff1b;
    case TypingKey::backspace:
        return 0xff08;
    case TypingKey::forwardDelete:
        return 0xffff; // Delete
    case TypingKey::left:
        return 0xff51;
    case TypingKey::right:
        return 0xff53;
    case TypingKey::down:
        return 0xff54;
    case TypingKey::up:
        return 0xff52;
    case TypingKey::home:
        return 0xff50;
    case TypingKey::end:
        return 0xff57;
    case TypingKey::pageUp:
        return 0xff55;
    case TypingKey::pageDown:
        return 0xff56;
    }
    // A TypingKey without a case above ends here, and post() then returns false for it.
    return std::nullopt;
}

std::string X11KeyEventPoster::utf8(std::u16string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i];
        // The bound check comes before the look at the next unit, so a high surrogate at the very
        // end of the text counts as unpaired.
        if (scalar >= 0xD800 && scalar <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80. The extra ++i keeps the low half from being read again
            // as a lone one.
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            // UTF-8 can't encode a lone surrogate, so it becomes the replacement character U+FFFD.
            scalar = 0xFFFD;
        }
        if (scalar < 0x80) {
            result += static_cast<char>(scalar);
        } else if (scalar < 0x800) {
            result += static_cast<char>(0xC0 | (scalar >> 6));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        } else if (scalar < 0x10000) {
            result += static_cast<char>(0xE0 | (scalar >> 12));
            result += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (scalar >> 18));
            result += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        }
    }
    return result;
}

bool X11KeyEventPoster::post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) {
    if (!unicode.empty()) {
        std::optional<x11::KeyStroke> stroke;
        // Code 0 means that no stroke is known, so the character goes out without one. Of the
        // flags only shift is passed along.
        if (keyCode != 0) {
            stroke = x11::KeyStroke{keyCode, (flags & KeyEventFlags::shift) != 0};
        }
        return poster_->postCharacter(utf8(unicode), stroke);
    }
    // Reached only without text: a post that has both text and the control flag is typed as a
    // character. The code goes on as it came, not through keysym().
    if ((flags & KeyEventFlags::control) != 0) {
        return poster_->postPaste(keyCode);
    }
    std::optional<std::uint32_t> symbol = keysym(keyCode);
    return symbol && poster_->postKey(*symbol);
}

} // namespace vantorel
