#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace vantorel {

// Codes are shown with their control characters as control pictures (a Tab as U+2409, the group
// separator as U+241D), but the fonts of many desktops have no glyph for them and draw an empty
// box. Where the font lacks one, the picture is drawn as a small box holding its name ("TAB",
// "GS") instead.
class ControlMarks {
  public:
    // The name in the mark of a control picture; empty for any other character.
    static QString name(char32_t character);
    // Whether `text` holds a control picture that `font`, with its fallbacks, has no glyph for.
    static bool needed(const QFont& font, const QString& text);
    // The width `text` takes when drawn by `draw`.
    static qreal width(const QFont& font, const QString& text);
    // `text` on one line from the left of `area`, centred vertically, the marks in `colour`
    // on a faint box.
    static void draw(QPainter& painter, const QRectF& area, const QFont& font, const QString& text,
                     const QColor& colour);
    // The longest start and end of `text` around "…" that fit in `width`.
    static QString elidedMiddle(const QFont& font, const QString& text, qreal width);
};

} // namespace vantorel
