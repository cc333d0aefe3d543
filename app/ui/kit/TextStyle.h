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
// The same size in the desktop's fixed-width family.
QFont monospacedFont(TextStyle style);

} // namespace vantorel
