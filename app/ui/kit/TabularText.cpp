/*
 * Measures and draws text whose digits each take a cell as wide as the font's widest digit. The
 * measuring and drawing functions cut the text into the same runs and add up the same advances, so
 * a width measured here is the width drawn. TabularLabel uses the one for its size hint and the
 * other for painting.
 */
#include "app/ui/kit/TabularText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

qreal digitWidth(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    }
    return widest;
}

// The text in runs: each digit alone, everything between digits together (so the face keeps
// its own spacing and shaping there).
template <typename Visit> void forEachRun(const QString& text, Visit visit) {
    qsizetype start = 0;
    // Goes one step past the last character so that text after the last digit is handed over too:
    // "in 12 s" gives "in ", "1", "2" and " s".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (end || text[i].isDigit()) {
            if (i > start) {
                visit(text.mid(start, i - start), false);
            }
            if (!end) {
                visit(text.mid(i, 1), true);
            }
            start = i + 1;
        }
    }
}

} // namespace

qreal tabularWidth(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal digit = digitWidth(metrics);
    qreal width = 0;
    forEachRun(text, [&](const QString& run, bool isDigit) {
        width += isDigit ? digit : metrics.horizontalAdvance(run);
    });
    return width;
}

void drawTabularText(QPainter& painter, const QRectF& area, Qt::Alignment alignment, const QFont& font,
                     const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal digit = digitWidth(metrics);
    const qreal width = tabularWidth(font, text);
    qreal x = area.left();
    if (alignment & Qt::AlignHCenter) {
        x = area.center().x() - width / 2;
    } else if (alignment & Qt::AlignRight) {
        x = area.right() - width;
    }
    // The baseline is worked out from the top of the line. Centred in an area 30 high from 0, with
    // ascent 12 and descent 4, it is 15 - 8 + 12 = 19.
    qreal baseline = area.top() + metrics.ascent();
    if (alignment & Qt::AlignVCenter) {
        baseline = area.center().y() - metrics.height() / 2 + metrics.ascent();
    } else if (alignment & Qt::AlignBottom) {
        baseline = area.bottom() - metrics.descent();
    }
    painter.save();
    painter.setFont(font);
    forEachRun(text, [&](const QString& run, bool isDigit) {
        if (isDigit) {
            // A narrow digit sits in the middle of its cell: with cells 8 wide, a 1 that is 6 wide
            // starts 1 further right, and x still moves on by 8.
            painter.drawText(QPointF(x + (digit - metrics.horizontalAdvance(run)) / 2, baseline), run);
            x += digit;
        } else {
            painter.drawText(QPointF(x, baseline), run);
            x += metrics.horizontalAdvance(run);
        }
    });
    painter.restore();
}

TabularLabel::TabularLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize TabularLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, as a width cut to whole pixels could clip the last character.
    const int width = static_cast<int>(std::ceil(tabularWidth(font(), text()))) + margins.left() +
                      margins.right() + 2 * margin();
    return {width, QLabel::sizeHint().height()};
}

void TabularLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    // Left and right swap in a right-to-left layout, which drawTabularText does not do itself.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), this->alignment());
    drawTabularText(painter, area, alignment, font(), text());
}

} // namespace vantorel
