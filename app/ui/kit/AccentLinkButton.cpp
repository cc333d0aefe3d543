/*
 * Draws a button as bare coloured text, sized to its label, with the enabled and pressed states
 * choosing colour and opacity at each paint.
 */
#include "app/ui/kit/AccentLinkButton.h"

#include "app/ui/kit/KitColors.h"

#include <QPainter>
#include <QStylePainter>

namespace vantorel {
namespace {
constexpr int focusMargin = 2;
}

AccentLinkButton::AccentLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor AccentLinkButton::labelColour() const {
    if (isEnabled()) {
        return accentText(palette());
    }
    QColor faded = secondaryText(palette());
    // Scales the alpha the colour already has: 0.5 becomes 0.3, not 0.6.
    faded.setAlphaF(static_cast<float>(faded.alphaF() * 0.6));
    return faded;
}

QSize AccentLinkButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The margin counts on both sides: a label 80 by 16 asks for 84 by 20.
    return {metrics.horizontalAdvance(text()) + 2 * focusMargin, metrics.height() + 2 * focusMargin};
}

void AccentLinkButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setOpacity(labelOpacity());
    painter.setPen(labelColour());
    // The focus shows as the style's ring around the button.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace vantorel
