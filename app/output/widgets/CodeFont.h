#pragma once

#include <QFont>

namespace vantorel {

// The face codes are set in: `desktopFixed` (the desktop's fixed-width font) when its
// characters really are all one width, else the first installed face whose characters are.
// Measured rather than trusted: a common default (Noto Sans Mono) does not declare itself
// fixed-pitch, and a missing family silently falls back to a proportional face.
QFont codeFont(const QFont& desktopFixed);
// The same for the desktop's own fixed-width font.
QFont codeFont();

// Every character of a sample (narrow, wide, digits, punctuation, space) has one advance.
bool isMonospaced(const QFont& font);

} // namespace vantorel
