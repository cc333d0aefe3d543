#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantorel {

// The key (and Shift state) that types one character on the current layout.
struct KeyStroke {
    std::uint16_t keyCode = 0;
    bool shift = false;

    bool operator==(const KeyStroke&) const = default;
};

// The character-to-key table of one keyboard layout. Built once per layout change by the
// platform layer; the engine only looks characters up.
struct KeyMap {
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    using Strokes = std::unordered_map<std::string, KeyStroke, TextHash, std::equal_to<>>;

    // Keyed by one character (extended grapheme cluster) in UTF-8.
    Strokes strokes;
    // The layout the map was built from; empty when unknown.
    std::string layoutID;
    // The key that gives "v" for the paste shortcut; none when no key does.
    std::optional<std::uint16_t> commandVKeyCode;

    // No strokes, no layout, no paste key: every character goes out as text.
    static const KeyMap& empty() {
        static const KeyMap map;
        return map;
    }

    const KeyStroke* find(std::string_view character) const {
        auto found = strokes.find(character);
        return found == strokes.end() ? nullptr : &found->second;
    }

    bool operator==(const KeyMap&) const = default;
};

} // namespace vantorel
