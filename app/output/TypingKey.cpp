/*
 * Translates named keys between the forms the output code needs: enum value, stored name, key code
 * with event flags, and the template's own key enum. One constant table backs all of it except the
 * template conversion. Lookups by key index straight into that table, while lookups by name or
 * code scan it and return nothing when no row matches.
 */
#include "app/output/TypingKey.h"

#include "app/output/KeyEventPosting.h"

#include <array>
#include <cstddef>

namespace vantorel {
namespace {

struct KeyInfo {
    TypingKey key;
    std::string_view name;
    std::uint16_t code;
    std::uint64_t flags;
};

constexpr std::uint64_t navigation = KeyEventFlags::secondaryFn | KeyEventFlags::numericPad;

// Rows must stand in the declaration order of `TypingKey`, because `info` uses the enum value as
// the index. A key inserted in the enum alone would shift the later ones onto the wrong row.
constexpr std::array<KeyInfo, 14> table{{
    {TypingKey::enter, "enter", 36, 0},
    {TypingKey::tab, "tab", 48, 0},
    {TypingKey::space, "space", 49, 0},
    {TypingKey::escape, "escape", 53, 0},
    {TypingKey::backspace, "backspace", 51, 0},
    {TypingKey::forwardDelete, "forwardDelete", 117, KeyEventFlags::secondaryFn},
    {TypingKey::left, "left", 123, navigation},
    {TypingKey::right, "right", 124, navigation},
    {TypingKey::down, "down", 125, navigation},
    {TypingKey::up, "up", 126, navigation},
    {TypingKey::home, "home", 115, KeyEventFlags::secondaryFn},
    {TypingKey::end, "end", 119, KeyEventFlags::secondaryFn},
    {TypingKey::pageUp, "pageUp", 116, KeyEventFlags::secondaryFn},
    {TypingKey::pageDown, "pageDown", 121, KeyEventFlags::secondaryFn},
}};

// Derived from the table at compile time, so both share one order.
constexpr std::array<TypingKey, 14> keys = [] {
    std::array<TypingKey, 14> result{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        result[i] = table[i].key;
    }
    return result;
}();

// `TypingKey::left` has the value 6, so it reads the seventh row: code 123 with the navigation
// flags.
const KeyInfo& info(TypingKey key) {
    return table[static_cast<std::size_t>(key)];
}

} // namespace

std::span<const TypingKey> allTypingKeys() {
    return keys;
}

std::string_view rawValue(TypingKey key) {
    return info(key).name;
}

std::optional<TypingKey> typingKeyFromRawValue(std::string_view text) {
    for (const KeyInfo& entry : table) {
        if (entry.name == text) {
            return entry.key;
        }
    }
    return std::nullopt;
}

std::uint16_t keyCode(TypingKey key) {
    return info(key).code;
}

std::uint64_t eventFlags(TypingKey key) {
    return info(key).flags;
}

// Codes are unique in the table, so the first match is the only one; 55, the fallback paste key,
// yields none.
std::optional<TypingKey> typingKeyForCode(std::uint16_t keyCode) {
    for (const KeyInfo& entry : table) {
        if (entry.code == keyCode) {
            return entry.key;
        }
    }
    return std::nullopt;
}

TypingKey typingKey(OutputKey key) {
    switch (key) {
    case OutputKey::enter:
        return TypingKey::enter;
    case OutputKey::tab:
        return TypingKey::tab;
    case OutputKey::space:
        return TypingKey::space;
    case OutputKey::escape:
        return TypingKey::escape;
    case OutputKey::backspace:
        return TypingKey::backspace;
    case OutputKey::forwardDelete:
        return TypingKey::forwardDelete;
    case OutputKey::up:
        return TypingKey::up;
    case OutputKey::down:
        return TypingKey::down;
    case OutputKey::left:
        return TypingKey::left;
    case OutputKey::right:
        return TypingKey::right;
    case OutputKey::home:
        return TypingKey::home;
    case OutputKey::end:
        return TypingKey::end;
    case OutputKey::pageUp:
        return TypingKey::pageUp;
    case OutputKey::pageDown:
        return TypingKey::pageDown;
    }
    // Reached only by a value outside the cases above.
    return TypingKey::enter;
}

} // namespace vantorel
