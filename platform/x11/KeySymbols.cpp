#include "platform/x11/KeySymbols.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace vantorel::x11 {

std::optional<std::uint32_t> keysymForScalar(char32_t scalar) {
    switch (scalar) {
    case U'\b':
        return XKB_KEY_BackSpace;
    case U'\t':
        return XKB_KEY_Tab;
    case U'\n':
    case U'\r':
        return XKB_KEY_Return;
    case 0x1B:
        return XKB_KEY_Escape;
    case 0x7F:
        return XKB_KEY_Delete;
    default:
        break;
    }
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(scalar);
    if (keysym == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    return keysym;
}

std::optional<std::uint32_t> keysymForKeyName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 14> keys{{
        {"enter", XKB_KEY_Return},
        {"tab", XKB_KEY_Tab},
        {"space", XKB_KEY_space},
        {"escape", XKB_KEY_Escape},
        {"backspace", XKB_KEY_BackSpace},
        {"forwardDelete", XKB_KEY_Delete},
        {"left", XKB_KEY_Left},
        {"right", XKB_KEY_Right},
        {"down", XKB_KEY_Down},
        {"up", XKB_KEY_Up},
        {"home", XKB_KEY_Home},
        {"end", XKB_KEY_End},
        {"pageUp", XKB_KEY_Prior},
        {"pageDown", XKB_KEY_Next},
    }};
    for (const auto& [keyName, keysym] : keys) {
        if (keyName == name) {
            return keysym;
        }
    }
    return std::nullopt;
}

} // namespace vantorel::x11
