/*
 * Names a note's kind by its position in a table.
 */
#include "app/output/LogNote.h"

#include <array>

namespace vantorel {

std::string_view rawValue(LogNote::Kind kind) {
    // Must keep the order of Kind: interrupted is 0, desktopStopped 8. A kind added without a name
    // would index past the end.
    static constexpr std::array<std::string_view, 9> names{
        "interrupted", "pastedForInputMethod", "blockedList",     "notAllowed",     "focusElsewhere",
        "ownApp",      "appSwitched",          "receiverStopped", "desktopStopped",
    };
    return names[static_cast<std::size_t>(kind)];
}

} // namespace vantorel
