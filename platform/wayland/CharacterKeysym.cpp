/*
 * Takes the keysym from libxkbcommon for text that a single decoding step uses up entirely; text
 * left over after that step, or XKB_KEY_NoSymbol from the library, gives no value.
 */
#include "platform/wayland/CharacterKeysym.h"

#include "core/base/Unicode.h"

#include <xkbcommon/xkbcommon.h>

namespace vantorel::wayland {

std::optional<std::uint32_t> characterKeysym(std::string_view character) {
    std::size_t position = 0;
    char32_t scalar = 0;
    if (!unicode::nextScalar(character, position, scalar) || position != character.size()) {
        return std::nullopt;
    }
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(scalar));
    if (keysym == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    return keysym;
}

} // namespace vantorel::wayland
