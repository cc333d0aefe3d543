#pragma once

#include "core/output/OutputKey.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

// A named key the engine presses. Stored as the case name.
enum class TypingKey {
    enter,
    tab,
    space,
    escape,
    backspace,
    forwardDelete,
    left,
    right,
    down,
    up,
    home,
    end,
    pageUp,
    pageDown,
};

// Every key in declaration order.
std::span<const TypingKey> allTypingKeys();

std::string_view rawValue(TypingKey key);
// Exact, case-sensitive case name.
std::optional<TypingKey> typingKeyFromRawValue(std::string_view text);

// The key's virtual key code and event flags as the engine hands them to the poster. The
// poster recognises a named key by its code (a post without text and without the paste
// modifier) and presses the matching key of the current layout.
std::uint16_t keyCode(TypingKey key);
std::uint64_t eventFlags(TypingKey key);
// The named key posted with this code, if any.
std::optional<TypingKey> typingKeyForCode(std::uint16_t keyCode);

// Template keys and typing keys list the arrows in different orders: convert by name.
TypingKey typingKey(OutputKey key);

} // namespace vantorel
