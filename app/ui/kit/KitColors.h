#pragma once

#include <QColor>
#include <QPalette>

#include <vector>

class QWidget;

namespace vantorel {

// The colours the windows share, by meaning rather than by value.
enum class Tint { accent, orange, red, green, secondary };

// A meaningful colour (a status symbol, a ring, a dot), made to stand out on every background of
// the windows; secondary is the secondary text colour.
QColor tintColor(Tint tint, const QPalette& palette);

// Red and orange are fixed hues, so a warning looks the same in every theme.
QColor warningOrange();
QColor errorRed();
QColor connectedGreen();

// Text needs this contrast against its background; large text (titles) and symbols need less.
constexpr double textContrast = 4.5;
constexpr double largeTextContrast = 3.0;
// Controls (a check box's outline, a switch's track) and symbols that carry meaning need this
// against what is next to them.
constexpr double graphicContrast = 3.0;

// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it; a
// translucent colour counts as drawn over the other.
double contrastRatio(const QColor& foreground, const QColor& background);
// `colour` drawn over `background`, as one opaque colour.
QColor composited(const QColor& colour, const QColor& background);
// `colour` moved towards black or white, keeping its hue, until it reaches `minimum` against
// `against`; unchanged when it already does.
QColor contrasting(const QColor& colour, const QColor& against, double minimum = textContrast);

// The backgrounds text sits on in the windows: the window, the views' base and a card.
std::vector<QColor> textBackgrounds(const QPalette& palette);
// A tint used for text (an orange warning line, a red error), readable on every background.
QColor textTint(const QColor& tint, const QPalette& palette);

// A symbol's or a control's colour, keeping its hue, until it stands out (`graphicContrast`) on
// every background text sits on.
QColor symbolTint(const QColor& tint, const QPalette& palette);
// The outline of an empty control (an unchecked box or radio button, a switch that is off).
QColor controlOutline(const QPalette& palette);

// The text colour at about 55 % and 30 %, opaque, and never fainter than readable text.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// The faint fill behind a card.
QColor cardFill(const QPalette& palette);
// Hairlines between rows: a line, not text, so it stays faint.
QColor separatorColour(const QPalette& palette);

// The accent as a fill under the selection's text colour: the desktop's accent, darkened (or
// lightened) until that text reads on it. Desktops ship light accents (Breeze: 2.3:1 with white).
QColor accentFill(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);
// The accent used as a text colour on the window.
QColor accentText(const QPalette& palette);

// The widget's text drawn in `colour` (labels read WindowText, views Text, labels in a button
// ButtonText).
void setForeground(QWidget& widget, const QColor& colour);

// Text and symbols on an accent-filled selection take the selection's text colour, everything
// else keeps the colour it inherited.
QColor selectionForeground(const QPalette& palette, bool emphasized, const QColor& inherited);

} // namespace vantorel
