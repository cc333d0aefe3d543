#include "platform/x11/KeyMap.h"

#include "core/base/Unicode.h"

#include <vector>

namespace vantorel::x11 {

const KeyMap KeyMap::empty{};

bool containsControlCharacter(std::string_view text) {
    std::size_t position = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, position, scalar)) {
        if (scalar < 0x20 || scalar == 0x7F || (scalar >= 0x80 && scalar <= 0x9F)) {
            return true;
        }
    }
    return false;
}

KeyMap KeyMap::build(const CoreKeyboard& keyboard, const std::bitset<256>& ignoredKeys) {
    KeyMap map;
    const xkb_layout_index_t layout = keyboard.currentLayout();
    map.layoutID = keyboard.layoutID(layout);

    std::vector<xkb_keycode_t> mainKeys;
    std::vector<xkb_keycode_t> keypadKeys;
    for (xkb_keycode_t key = keyboard.minKeyCode(); key <= keyboard.maxKeyCode(); ++key) {
        if (key >= ignoredKeys.size() || !ignoredKeys[key]) {
            (keyboard.isKeypadKey(key) ? keypadKeys : mainKeys).push_back(key);
        }
    }

    const struct {
        const std::vector<xkb_keycode_t>& keys;
        bool shift;
    } passes[] = {{mainKeys, false}, {mainKeys, true}, {keypadKeys, false}, {keypadKeys, true}};
    for (const auto& pass : passes) {
        for (xkb_keycode_t key : pass.keys) {
            const char32_t typed = keyboard.character(key, layout, pass.shift);
            if (typed == 0) {
                continue;
            }
            // A keysym types at most one scalar, so the text is always a single character.
            std::string text;
            unicode::appendScalar(text, typed);
            if (containsControlCharacter(text)) {
                continue;
            }
            map.strokes.try_emplace(std::move(text), KeyStroke{static_cast<std::uint16_t>(key), pass.shift});
        }
    }

    if (std::optional<xkb_keycode_t> paste = keyboard.pasteKey(layout)) {
        map.commandVKeyCode = static_cast<std::uint16_t>(*paste);
    }
    return map;
}

} // namespace vantorel::x11
