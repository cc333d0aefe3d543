#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace vantorel {

// The colours the windows share, by meaning rather than by value.
enum class Tint { accent, orange, red, green, secondary };

QColor tintColor(Tint tint, const QPalette& palette);

// Red and orange are fixed hues, so a warning looks the same in every theme.
QColor warningOrange();
QColor errorRed();
QColor connectedGreen();

// The text colour at about 55 % and 30 %.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
// The faint fill behind a card.
QColor cardFill(const QPalette& palette);

// The widget's text drawn in `colour` (labels read WindowText, views Text).
void setForeground(QWidget& widget, const QColor& colour);

// Text and symbols on an accent-filled selection take the selection's text colour, everything
// else keeps the colour it inherited.
QColor selectionForeground(const QPalette& palette, bool emphasized, const QColor& inherited);

} // namespace vantorel
