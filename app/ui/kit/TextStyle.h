#pragma once

#include <QFont>

namespace vantorel {

// The named text sizes the windows use, relative to the desktop's own font so that a larger
// system font grows every window alike.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption
};

QFont textStyleFont(TextStyle style);
// No style is smaller than this, in points: the desktop's small font size, and never far below
// the body size (captions at about 7 points were hard to read).
double smallestTextSize();
// The same size in the desktop's fixed-width family.
QFont monospacedFont(TextStyle style);

} // namespace vantorel
