#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace vantorel {

// Codes are shown with their control characters as control pictures (a Tab as U+2409, the group
// separator as U+241D), but the fonts of many desktops have no glyph for them and draw an empty
// box. Where the font lacks one, the picture is drawn as a small box holding its name ("TAB",
// "GS") instead, centred on the text around it.
class ControlMarks {
  public:
    // The name in the mark of a control picture; empty for any other character.
    static QString name(char32_t character);
    // The font of the name in a mark set in `font`: the same size in every window, larger only
    // beside a text larger than the heads-up's.
    static QFont labelFont(const QFont& font);
    // Whether `text` holds a control picture that `font`, with its fallbacks, has no glyph for.
    static bool needed(const QFont& font, const QString& text);
    // The width `text` takes when drawn by `draw`.
    static qreal width(const QFont& font, const QString& text);
    // `text` on one line from the left of `area`, centred vertically, the marks in `colour`.
    static void draw(QPainter& painter, const QRectF& area, const QFont& font, const QString& text,
                     const QColor& colour);
    // The longest start and end of `text` around "…" that fit in `width`.
    static QString elidedMiddle(const QFont& font, const QString& text, qreal width);

    // For text set with a QTextLayout, which may wrap: `formats` (the layout's own, which may
    // change the font of a part) with ranges added that hide each picture lacking a glyph and
    // widen it to its mark. Lay out with these, then draw the marks with `drawOver`.
    static QList<QTextLayout::FormatRange> withRoomForMarks(const QString& text, const QFont& font,
                                                            QList<QTextLayout::FormatRange> formats);
    // Lays out `layout` (its text, font, formats and options set) in lines `width` wide, one
    // under another from the top; returns their height.
    static qreal layOutLines(QTextLayout& layout, qreal width);
    // The marks of a layout laid out with `withRoomForMarks`, drawn where their pictures are.
    static void drawOver(QPainter& painter, const QTextLayout& layout, const QPointF& origin,
                         const QColor& colour);
};

} // namespace vantorel
