#pragma once

#include <cstdint>

namespace vantorel::x11 {

// The physical key of a character in the current layout and whether Shift goes with it.
struct KeyStroke {
    // The X keycode (8 to 255).
    std::uint16_t keyCode = 0;
    bool shift = false;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

} // namespace vantorel::x11
