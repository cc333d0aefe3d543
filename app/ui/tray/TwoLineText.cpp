/*
 * Wraps one text to the widget's width, keeps at most two lines and paints them in the secondary
 * colour. The line breaks are decided in layOut alone: painting, height and the cut test all go
 * through it, so they agree with each other. Nothing is cached, so each call works from the
 * current text and font. What lives outside the widget, its geometry in the parent layout and its
 * tooltip, has to be refreshed when text, font or width changes.
 */
#include "app/ui/tray/TwoLineText.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vantorel {
namespace {

constexpr QChar ellipsis(0x2026);

} // namespace

TwoLineText::TwoLineText(TextStyle style, QWidget* parent) : QWidget(parent) {
    setFont(textStyleFont(style));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag in the policy a layout goes by the one-line sizeHint, and a wrapped second
    // line gets no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TwoLineText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    updateToolTip();
    update();
}

QStringList TwoLineText::lines(int width) const {
    return layOut(width).lines;
}

// Lets QTextLayout break the whole text, even past the limit, to learn whether it fits. Two lines
// or fewer are returned as they are; otherwise the first is kept and all the rest is squeezed into
// the second.
TwoLineText::Shown TwoLineText::layOut(int width) const {
    if (text_.isEmpty() || width <= 0) {
        return {};
    }
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    // Offset where the last permitted line starts, or -1 until that line is reached. With a limit
    // of two it is set when one line is already stored.
    int rest = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (shown.size() == maximumLines - 1 && rest < 0) {
            rest = line.textStart();
        }
        shown.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (shown.size() <= maximumLines) {
        return {shown, false};
    }
    // What does not fit goes on the last line, cut at its end.
    QString last = text_.mid(rest).simplified();
    const QFontMetricsF metrics(font());
    QString cut = metrics.elidedText(last, Qt::ElideRight, width);
    // Collapsing runs of spaces can make the remainder fit after all, and elidedText then returns
    // it unchanged. Adding the mark by hand keeps a text reported as cut looking cut.
    if (!cut.endsWith(ellipsis)) {
        cut = metrics.elidedText(last + ellipsis, Qt::ElideRight, width);
    }
    shown = shown.mid(0, maximumLines - 1);
    shown.append(cut);
    return {shown, true};
}

bool TwoLineText::isCut() const {
    return layOut(width()).cut;
}

int TwoLineText::heightForWidth(int width) const {
    const qsizetype count = lines(width).size();
    // Rounded up so the last line is not clipped: two lines at a spacing of 17.25 need 34.5 and
    // get 35. An empty text has no lines and so no height.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * static_cast<qreal>(count)));
}

QSize TwoLineText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
            static_cast<int>(std::ceil(metrics.lineSpacing()))};
}

QSize TwoLineText::minimumSizeHint() const {
    // It wraps to whatever width it is given.
    return {0, text_.isEmpty() ? 0 : static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void TwoLineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(secondaryText(palette()));
    const QFontMetricsF metrics(font());
    qreal top = 0;
    for (const QString& line : shownLines()) {
        const qreal left =
            layoutDirection() == Qt::RightToLeft ? width() - metrics.horizontalAdvance(line) : 0;
        // The point given to drawText is the baseline, so the ascent is added to the line's top.
        painter.drawText(QPointF(left, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
}

void TwoLineText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can turn a fitting text into a cut one, or back.
    updateToolTip();
}

void TwoLineText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateToolTip();
    }
}

void TwoLineText::updateToolTip() {
    setPlainToolTip(*this, isCut() ? text_ : QString());
}

} // namespace vantorel
