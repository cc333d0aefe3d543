/*
 * Takes over a label's measuring and painting while its text needs marks, and leaves both to
 * QLabel otherwise. Each override asks showsMarks first, so size and picture come from the same
 * side. heightForWidth and paintEvent both build their lines through layOut, which keeps the
 * height asked for in step with what is drawn. Nothing is cached: a changed text, font or
 * alignment counts at the next call.
 */
#include "app/ui/kit/MarkedLabel.h"

#include "app/output/widgets/ControlMarks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantorel {

MarkedLabel::MarkedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

bool MarkedLabel::showsMarks() const {
    return textFormat() == Qt::PlainText && ControlMarks::needed(font(), text());
}

qreal MarkedLabel::layOut(QTextLayout& layout, qreal width) const {
    layout.setText(text());
    layout.setFont(font());
    // The formats must be in place before the lines are laid out, since the room they reserve for
    // marks moves the line breaks.
    layout.setFormats(ControlMarks::withRoomForMarks(text(), font(), {}));
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    return ControlMarks::layOutLines(layout, width);
}

int MarkedLabel::extraWidth() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int MarkedLabel::extraHeight() const {
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom() + 2 * margin();
}

QSize MarkedLabel::sizeHint() const {
    if (!showsMarks()) {
        return QLabel::sizeHint();
    }
    const qreal marked = ControlMarks::width(font(), text());
    qreal width = marked;
    if (wordWrap()) {
        // The label's own choice of width, widened by what the marks add.
        const qreal plain = QFontMetricsF(font()).horizontalAdvance(text());
        // With a marked width of 130, a plain width of 100 and a QLabel hint of 80 without
        // margins, this gives min(130, 80 + 30) = 110.
        width =
            std::min(marked, QLabel::sizeHint().width() - extraWidth() + std::max<qreal>(marked - plain, 0));
    }
    // Rounded up, so a fraction of a pixel can't push the last word onto another line.
    const int outer = static_cast<int>(std::ceil(width)) + extraWidth();
    return {outer, heightForWidth(outer)};
}

QSize MarkedLabel::minimumSizeHint() const {
    if (!showsMarks()) {
        return QLabel::minimumSizeHint();
    }
    if (!wordWrap()) {
        return sizeHint();
    }
    const int width = QLabel::minimumSizeHint().width();
    return {width, heightForWidth(width)};
}

int MarkedLabel::heightForWidth(int width) const {
    if (!showsMarks()) {
        return QLabel::heightForWidth(width);
    }
    QTextLayout layout;
    // A width smaller than the margins still lays out in one pixel rather than in a negative
    // width.
    return static_cast<int>(std::ceil(layOut(layout, std::max(width - extraWidth(), 1)))) + extraHeight();
}

void MarkedLabel::paintEvent(QPaintEvent* event) {
    if (!showsMarks()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const qreal height = layOut(layout, area.width());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter) {
        top += (area.height() - height) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += area.height() - height;
    }
    QPainter painter(this);
    const QColor colour = palette().color(foregroundRole());
    painter.setPen(colour);
    layout.draw(&painter, QPointF(area.left(), top));
    // Marks are drawn after the text and from the same origin, so they land on the room left for
    // them.
    ControlMarks::drawOver(painter, layout, QPointF(area.left(), top), colour);
}

} // namespace vantorel
