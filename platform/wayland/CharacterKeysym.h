#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::wayland {

// The keysym that names one character (one Unicode scalar in UTF-8) for the desktop's key
// lookup: the legacy keysym where one exists (a layout's Cyrillic key carries Cyrillic_ZHE,
// not the Unicode form), else the Unicode keysym. None for text of more than one scalar, or
// for a scalar no keysym names.
std::optional<std::uint32_t> characterKeysym(std::string_view character);

} // namespace vantorel::wayland
