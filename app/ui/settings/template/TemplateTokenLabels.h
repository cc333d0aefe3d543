#pragma once

#include "core/output/OutputComponent.h"
#include "core/output/OutputKey.h"

#include <QString>

#include <string_view>

namespace vantorel {

// What the template editor shows for a token, a key and a preset. Every result is already
// translated and is shown as it is.

// The key's name ("Enter", "Tab", "Backspace"...).
QString displayName(OutputKey key);
// The key's one-character glyph, the same the output preview shows.
QString keyGlyph(OutputKey key);
// Glyph, one space, name: a key token's title and its Add menu item.
QString keyTitle(OutputKey key);

// The chip's visible title: a text between typographic quotes, "Delay 250 ms", "Barcode"...
QString title(const OutputComponent& component);
// What a screen reader says: "Text " plus the text, the key's name plus " key", else the title.
QString accessibilityTitle(const OutputComponent& component);
// The symbol shown on the chip.
QString symbolName(const OutputComponent& component);

// A built-in preset's name; any other id comes back as it is.
QString presetTitle(std::string_view id);

} // namespace vantorel
