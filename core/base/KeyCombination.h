#pragma once

#include <string>

namespace vantorel {

// A key with its modifiers, named as Linux desktops name them ("Ctrl+Alt+Super+P"). The one
// description of the system-wide pause key: the X11 grab and every text that shows it read it.
struct KeyCombination {
    bool control = false;
    bool alt = false;
    bool super = false;
    bool shift = false;
    char key = 0; // an upper-case letter

    std::string text() const;

    bool operator==(const KeyCombination&) const = default;
};

inline constexpr KeyCombination pauseHotKey{true, true, true, false, 'P'};

} // namespace vantorel
