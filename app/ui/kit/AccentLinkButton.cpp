#include "app/ui/kit/AccentLinkButton.h"

#include "app/ui/kit/KitColors.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace vantorel {
namespace {
constexpr int focusMargin = 2;
}

AccentLinkButton::AccentLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor AccentLinkButton::labelColour() const {
    if (isEnabled()) {
        return accentText(palette());
    }
    QColor faded = secondaryText(palette());
    faded.setAlphaF(static_cast<float>(faded.alphaF() * 0.6));
    return faded;
}

QSize AccentLinkButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * focusMargin, metrics.height() + 2 * focusMargin};
}

void AccentLinkButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setOpacity(labelOpacity());
    painter.setPen(labelColour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace vantorel
