#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::x11 {

// The keysym that types a scalar: the legacy keysym where one exists, else the Unicode keysym
// (0x1000000 + scalar); the line, tab, backspace, escape and delete controls give their
// function keys. Nothing for scalars that no keysym stands for.
std::optional<std::uint32_t> keysymForScalar(char32_t scalar);

// The keysym of a named key by its name as the typing engine spells it ("enter", "tab", "space",
// "escape", "backspace", "forwardDelete", "left", "right", "down", "up", "home", "end", "pageUp",
// "pageDown").
std::optional<std::uint32_t> keysymForKeyName(std::string_view name);

} // namespace vantorel::x11
