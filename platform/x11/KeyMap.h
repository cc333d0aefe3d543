#pragma once

#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/KeyStroke.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantorel::x11 {

// True when any scalar of the text is below U+0020, U+007F or in U+0080 to U+009F.
bool containsControlCharacter(std::string_view text);

// Which key (and Shift state) types each character in the current group of the core keyboard.
struct KeyMap {
    // Keyed by one character (an extended grapheme cluster, UTF-8).
    std::unordered_map<std::string, KeyStroke> strokes;
    // The layout the map was built from (InputSourceInfo::id); empty when unknown.
    std::string layoutID;
    // The key pressed with Control to paste: the key typing "v" in the current group, else in
    // another group (non-Latin layouts), else the key at the V position ("AB04").
    std::optional<std::uint16_t> commandVKeyCode;

    static const KeyMap empty;

    // The map of the keyboard's current group: main keys without then with Shift, then keypad
    // keys without then with Shift; the first key to type a character keeps it. Only single
    // characters without control characters count; dead keys type nothing here. Keys in
    // `ignoredKeys` contribute nothing (the key poster's spare keys, remapped for a moment).
    static KeyMap build(const CoreKeyboard& keyboard, const std::bitset<256>& ignoredKeys = {});

    friend bool operator==(const KeyMap&, const KeyMap&) = default;
};

} // namespace vantorel::x11
