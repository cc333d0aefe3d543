/*
 * Maps output keys to their text names and back through two parallel tables, and exposes the key
 * table as a span over static storage.
 */
#include "core/OutputKey.h"

#include <array>

namespace vantorel {
namespace {

constexpr std::array<OutputKey, 14> keys{
    OutputKey::enter,         OutputKey::tab, OutputKey::space,  OutputKey::escape,   OutputKey::backspace,
    OutputKey::forwardDelete, OutputKey::up,  OutputKey::down,   OutputKey::left,     OutputKey::right,
    OutputKey::home,          OutputKey::end, OutputKey::pageUp, OutputKey::pageDown,
};

// Must keep the order of `keys`: rawValue indexes this table by the enumerator's number, so "tab"
// at index 1 requires OutputKey::tab to equal 1.
constexpr std::array<std::string_view, 14> names{
    "enter", "tab",  "space", "escape", "backspace", "forwardDelete", "up",
    "down",  "left", "right", "home",   "end",       "pageUp",        "pageDown",
};

} // namespace

std::span<const OutputKey> allOutputKeys() {
    return keys;
}

std::string_view rawValue(OutputKey key) {
    return names[static_cast<std::size_t>(key)];
}

// Matches the exact spelling, case included; "Enter" gives none.
std::optional<OutputKey> outputKeyFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return keys[i];
        }
    }
    return std::nullopt;
}

} // namespace vantorel
