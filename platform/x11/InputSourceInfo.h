#pragma once

#include <string>

namespace vantorel::x11 {

// One keyboard input source, which on X11 is one XKB group of the core keyboard.
struct InputSourceInfo {
    // The layout as setxkbmap names it ("us", "de(nodeadkeys)"); empty when the server does not
    // say which layouts it loaded.
    std::string id;
    // The group's description ("English (US)"); the id when the keymap has none.
    std::string name;
    // The group types a to z without modifiers.
    bool isASCIICapable = true;

    friend bool operator==(const InputSourceInfo&, const InputSourceInfo&) = default;
};

} // namespace vantorel::x11
