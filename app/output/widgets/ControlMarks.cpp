#include "app/output/widgets/ControlMarks.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vantorel {
namespace {

constexpr std::array<const char*, 32> controlNames{"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                                   "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                                   "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                   "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// A run of the text: plain characters, or one control picture drawn as a mark.
struct Piece {
    QString text;
    QString mark;
};

// One label size in every window: the heads-up's 14 px message set it (capitals 7-8 px at 1x),
// and the smaller text of the lists, scaled down, drew theirs at 6 px, which reads much worse
// (at 5 px "GS" no longer read). Only a text larger than the heads-up's has larger labels.
constexpr int labelPixels = 11;
constexpr qreal labelScale = 0.8;
constexpr qreal markPaddingX = 3;
constexpr qreal markPaddingY = 2;
constexpr qreal markGap = 1;

QFont markFont(const QFont& font) {
    QFont small = font;
    const int textPixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    small.setPixelSize(std::max(labelPixels, static_cast<int>(std::floor(textPixels * labelScale))));
    small.setWeight(QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // A font taken from a layout's formats may not mark its family as set, and a painter would
    // then draw the label in the widget's family, wider than measured.
    small.setResolveMask(QFont::AllPropertiesResolved);
    return small;
}

bool hasGlyph(const QFont& font, char32_t character) {
    return QFontMetricsF(font).inFontUcs4(character);
}

std::vector<Piece> pieces(const QFont& font, const QString& text) {
    std::vector<Piece> result;
    QString plain;
    for (const char32_t character : text.toUcs4()) {
        const QString name = ControlMarks::name(character);
        if (!name.isEmpty() && !hasGlyph(font, character)) {
            if (!plain.isEmpty()) {
                result.push_back({std::exchange(plain, QString()), {}});
            }
            result.push_back({{}, name});
        } else {
            plain += QString::fromUcs4(&character, 1);
        }
    }
    if (!plain.isEmpty()) {
        result.push_back({plain, {}});
    }
    return result;
}

qreal markWidth(const QFont& font, const QString& name) {
    return QFontMetricsF(markFont(font)).horizontalAdvance(name) + 2 * markPaddingX + 2 * markGap;
}

// The mark of `name` from `left`, its middle at `middle`: the middle of the text's capitals and
// digits, which is what a code is mostly made of.
void drawMark(QPainter& painter, qreal left, qreal middle, const QFont& font, const QString& name,
              const QColor& colour) {
    const QFont small = markFont(font);
    const QFontMetricsF smallMetrics(small);
    const qreal capitals = smallMetrics.capHeight();
    const qreal height = std::round(capitals + 2 * markPaddingY);
    const QRectF box(left + markGap, std::round(middle - height / 2), markWidth(font, name) - 2 * markGap,
                     height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.setFont(small);
    const qreal labelWidth = smallMetrics.horizontalAdvance(name);
    painter.drawText(QPointF(box.center().x() - labelWidth / 2, box.center().y() + capitals / 2), name);
    painter.restore();
}

// The font a layout sets the character at `position` in.
QFont fontAt(const QFont& font, const QList<QTextLayout::FormatRange>& formats, int position) {
    QFont result = font;
    for (const QTextLayout::FormatRange& range : formats) {
        if (position >= range.start && position < range.start + range.length) {
            result = range.format.font().resolve(result);
        }
    }
    return result;
}

// Calls `found` with the position of each control picture in `text` the font there lacks, and
// that font. The pictures are all single UTF-16 units.
template <typename Found>
void forEachLacking(const QString& text, const QFont& font, const QList<QTextLayout::FormatRange>& formats,
                    Found found) {
    for (int position = 0; position < text.size(); ++position) {
        const char32_t character = text.at(position).unicode();
        if (ControlMarks::name(character).isEmpty()) {
            continue;
        }
        const QFont there = fontAt(font, formats, position);
        if (!hasGlyph(there, character)) {
            found(position, there);
        }
    }
}

} // namespace

QString ControlMarks::name(char32_t character) {
    if (character >= 0x2400 && character <= 0x241F) {
        return QString::fromLatin1(controlNames[character - 0x2400]);
    }
    if (character == 0x2421) {
        return QStringLiteral("DEL");
    }
    return {};
}

QFont ControlMarks::labelFont(const QFont& font) {
    return markFont(font);
}

bool ControlMarks::needed(const QFont& font, const QString& text) {
    for (const char32_t character : text.toUcs4()) {
        if (!name(character).isEmpty() && !hasGlyph(font, character)) {
            return true;
        }
    }
    return false;
}

qreal ControlMarks::width(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    qreal total = 0;
    for (const Piece& piece : pieces(font, text)) {
        total += piece.mark.isEmpty() ? metrics.horizontalAdvance(piece.text) : markWidth(font, piece.mark);
    }
    return total;
}

void ControlMarks::draw(QPainter& painter, const QRectF& area, const QFont& font, const QString& text,
                        const QColor& colour) {
    const QFontMetricsF metrics(font);
    const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    qreal x = area.left();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Piece& piece : pieces(font, text)) {
        if (piece.mark.isEmpty()) {
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QPointF(x, baseline), piece.text);
            x += metrics.horizontalAdvance(piece.text);
            continue;
        }
        drawMark(painter, x, baseline - metrics.capHeight() / 2, font, piece.mark, colour);
        x += markWidth(font, piece.mark);
    }
    painter.restore();
}

QString ControlMarks::elidedMiddle(const QFont& font, const QString& text, qreal width) {
    if (ControlMarks::width(font, text) <= width) {
        return text;
    }
    const QList<uint> characters = text.toUcs4();
    const auto join = [&](qsizetype head, qsizetype tail) {
        QString shown = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), head);
        shown += QChar(0x2026);
        shown += QString::fromUcs4(
            reinterpret_cast<const char32_t*>(characters.constData() + characters.size() - tail), tail);
        return shown;
    };
    // Drop characters from the middle, alternately from either side, until it fits.
    qsizetype head = characters.size() / 2;
    qsizetype tail = characters.size() - head;
    while (head + tail > 0 && ControlMarks::width(font, join(head, tail)) > width) {
        if (tail >= head) {
            --tail;
        } else {
            --head;
        }
    }
    return join(head, tail);
}

QList<QTextLayout::FormatRange> ControlMarks::withRoomForMarks(const QString& text, const QFont& font,
                                                               QList<QTextLayout::FormatRange> formats) {
    QList<QTextLayout::FormatRange> added;
    forEachLacking(text, font, formats, [&](int position, const QFont& there) {
        QTextLayout::FormatRange room;
        room.start = position;
        room.length = 1;
        // The font's empty box stays in the text (copying gives the picture) but is not seen,
        // and takes the mark's width.
        room.format.setForeground(Qt::transparent);
        room.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        room.format.setFontLetterSpacing(markWidth(there, name(text.at(position).unicode())) -
                                         QFontMetricsF(there).horizontalAdvance(text.at(position)));
        added.append(room);
    });
    formats.append(added);
    return formats;
}

qreal ControlMarks::layOutLines(QTextLayout& layout, qreal width) {
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void ControlMarks::drawOver(QPainter& painter, const QTextLayout& layout, const QPointF& origin,
                            const QColor& colour) {
    const QString text = layout.text();
    forEachLacking(text, layout.font(), layout.formats(), [&](int position, const QFont& there) {
        const QTextLine line = layout.lineForTextPosition(position);
        if (!line.isValid()) {
            return;
        }
        const qreal baseline = origin.y() + line.y() + line.ascent();
        drawMark(painter, origin.x() + line.cursorToX(position),
                 baseline - QFontMetricsF(there).capHeight() / 2, there, name(text.at(position).unicode()),
                 colour);
    });
}

} // namespace vantorel
