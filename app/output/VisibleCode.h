#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// The text with invisible scalars made visible, for showing and logging codes: C0 controls
// and DEL become their control pictures; separators, other controls, format, surrogate,
// private-use, unassigned, default-ignorable and noncharacter scalars become "⟨U+XXXX⟩".
std::string visibleCode(std::string_view text);

} // namespace vantorel
