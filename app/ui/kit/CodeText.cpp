/*
 * Shows a code as a single line cut to the width at hand. setCode turns the code into visible_,
 * and updateElision derives the label's text from it, again after each font or width change. The
 * size hint measures visible_ rather than that text, so a cut label still asks for its full width.
 * marks_ is settled together with the text and decides whether QLabel or ControlMarks paints it.
 */
#include "app/ui/kit/CodeText.h"

#include "app/output/VisibleCode.h"
#include "app/output/widgets/ControlMarks.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vantorel {

CodeText::CodeText(std::string_view code, TextStyle style, bool selectable, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(monospacedFont(style));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    setCode(code);
}

void CodeText::setCode(std::string_view code) {
    visible_ = QString::fromStdString(visibleCode(code));
    // -1 means not measured; it is reset before updateGeometry, which has layouts ask for the hint
    // again.
    fullWidth_ = -1;
    // Assistive tools get the whole text even while the label shows it cut.
    setAccessibleName(visible_);
    updateGeometry();
    updateElision();
}

bool CodeText::isSelectable() const {
    return textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

QSize CodeText::sizeHint() const {
    if (fullWidth_ < 0) {
        fullWidth_ = static_cast<int>(std::ceil(ControlMarks::width(font(), visible_)));
    }
    const QMargins margins = contentsMargins();
    return {fullWidth_ + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize CodeText::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // One wide character on each side of the ellipsis; a shorter code asks only for its own width.
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("W…W"));
    return {std::min(sizeHint().width(), ellipsis + margins.left() + margins.right() + 2 * margin()),
            QLabel::minimumSizeHint().height()};
}

void CodeText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fullWidth_ = -1;
        updateElision();
    }
}

void CodeText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        updateElision();
    }
}

void CodeText::paintEvent(QPaintEvent* event) {
    if (!marks_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Leaves the same width that updateElision cut the text to.
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    ControlMarks::draw(painter, area, font(), text(), palette().color(foregroundRole()));
}

void CodeText::updateElision() {
    // Negative when the margins exceed the width, hence the clamp to 0 below.
    const int room = contentsRect().width() - 2 * margin();
    const bool marked = ControlMarks::needed(font(), visible_);
    const QString shown = marked ? ControlMarks::elidedMiddle(font(), visible_, std::max(room, 0))
                          : QFontMetricsF(font()).horizontalAdvance(visible_) <= room
                              ? visible_
                              : fontMetrics().elidedText(visible_, Qt::ElideMiddle, std::max(room, 0));
    if (shown != text()) {
        setText(shown);
    }
    // The cut may have removed the very characters that needed marks, so a shortened text is
    // checked again.
    marks_ = shown == visible_ ? marked : ControlMarks::needed(font(), shown);
}

} // namespace vantorel
