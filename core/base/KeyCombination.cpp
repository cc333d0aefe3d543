/*
 * Joins the names of the set modifiers in the fixed order Ctrl, Alt, Super, Shift, with the key
 * last.
 */
#include "core/base/KeyCombination.h"

#include <utility>

namespace vantorel {

std::string KeyCombination::text() const {
    std::string text;
    for (const auto& [on, name] : {std::pair{control, "Ctrl+"}, std::pair{alt, "Alt+"},
                                   std::pair{super, "Super+"}, std::pair{shift, "Shift+"}}) {
        if (on) {
            text += name;
        }
    }
    text += key;
    return text;
}

} // namespace vantorel
