/*
 * Measures, draws and shortens text in which some control pictures are replaced by small boxed
 * names. The text is first split into runs by `pieces`, using the name table and a glyph check
 * against the font; width and draw both walk those runs with the same advances, so a measured
 * width matches what is painted. Shortening repeats that measurement on ever shorter candidates.
 * Nothing is cached, so each call splits and measures afresh.
 */
#include "app/ui/kit/ControlMarks.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <vector>

namespace vantorel {
namespace {

// Indexed by the distance from U+2400, so the order matters: entry 9 is "TAB" for U+2409 and entry
// 29 is "GS" for U+241D.
constexpr std::array<const char*, 32> controlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// A run of the text: plain characters, or one control picture drawn as a mark.
struct Piece {
    // One of the two fields is filled and the other empty; readers test `mark` to tell which kind
    // of run they have.
    QString text;
    QString mark;
};

QFont markFont(const QFont& font) {
    QFont small = font;
    // A font sized in pixels reports no positive point size, so 7 stands in until the pixel branch
    // below replaces it. A 10 point font gives 6.2 points.
    small.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.62 : 7);
    if (font.pixelSize() > 0) {
        // Pixel sizes are whole numbers with a floor of 7: 20 px gives 12, while 10 px would give
        // 6 and is raised to 7.
        small.setPixelSize(std::max(7, static_cast<int>(font.pixelSize() * 0.62)));
    }
    small.setWeight(QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return small;
}

bool hasGlyph(const QFont& font, char32_t character) {
    return QFontMetricsF(font).inFontUcs4(character);
}

std::vector<Piece> pieces(const QFont& font, const QString& text) {
    std::vector<Piece> result;
    QString plain;
    // Walks whole code points, so a character stored as a surrogate pair is neither split nor
    // tested by halves.
    for (const char32_t character : text.toUcs4()) {
        const QString name = ControlMarks::name(character);
        if (!name.isEmpty() && !hasGlyph(font, character)) {
            if (!plain.isEmpty()) {
                // The plain run collected so far goes out before the mark to keep reading order:
                // "A", a Tab picture without a glyph and "B" become three pieces.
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

constexpr qreal markPadding = 2;
constexpr qreal markGap = 1;

qreal markWidth(const QFont& font, const QString& name) {
    // Padding and gap count on both sides, so a mark is 6 units wider than its name.
    return QFontMetricsF(markFont(font)).horizontalAdvance(name) + 2 * markPadding + 2 * markGap;
}

} // namespace

QString ControlMarks::name(char32_t character) {
    if (character >= 0x2400 && character <= 0x241F) {
        return QString::fromLatin1(controlNames[character - 0x2400]);
    }
    // Tested apart from the range above because U+2420, between the two, gets no name and is
    // treated as plain text.
    if (character == 0x2421) {
        return QStringLiteral("DEL");
    }
    return {};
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
    const QFont small = markFont(font);
    const QFontMetricsF smallMetrics(small);
    // Centres the line of the full-size font and steps down to its baseline: in an area 30 high, a
    // font of height 20 and ascent 16 has its baseline at 5 + 16 = 21.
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
        const qreal boxWidth = markWidth(font, piece.mark) - 2 * markGap;
        const qreal boxHeight = smallMetrics.height() + 1;
        // Centres the box half an ascent above the baseline, raised by a quarter of the descent:
        // with 16 and 4 that is 9 above it.
        const QRectF box(x + markGap, baseline - metrics.ascent() / 2 - boxHeight / 2 - metrics.descent() / 4,
                         boxWidth, boxHeight);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        // Pulled in by half the pen's width, so the one-unit outline stays inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.setFont(small);
        painter.drawText(box, Qt::AlignCenter, piece.mark);
        // Adds up to markWidth again, which keeps drawing in step with `width`.
        x += boxWidth + 2 * markGap;
    }
    painter.restore();
}

QString ControlMarks::elidedMiddle(const QFont& font, const QString& text, qreal width) {
    // Qualified because the parameter `width` hides the method of that name.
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
    // Stops at the latest when both sides are empty, so the ellipsis alone is returned even where
    // it is wider than `width`.
    while (head + tail > 0 && ControlMarks::width(font, join(head, tail)) > width) {
        // On a tie the end gives way first: seven characters start as 3 and 4, then go to 3 and 3,
        // 3 and 2, 2 and 2.
        if (tail >= head) {
            --tail;
        } else {
            --head;
        }
    }
    return join(head, tail);
}

} // namespace vantorel
