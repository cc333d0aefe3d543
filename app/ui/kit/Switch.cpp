/*
 * Implements an on/off switch as a checkable button that paints its own track and knob.
 * QAbstractButton holds the checked state; keys handled here change it through click(), so they
 * send the same signals as a mouse click. sizeHint() also gives paintEvent() the size of the
 * track.
 */
#include "app/ui/kit/Switch.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {
Switch::Switch(const QString& accessibleName, Size size, QWidget* parent)
    : QAbstractButton(parent), size_(size) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The style's focus ring follows the track.
    ReadableStyle::setOwnOutline(*this, ReadableStyle::capsuleCorners);
}

QSize Switch::sizeHint() const {
    return size_ == Size::regular ? QSize(38, 22) : QSize(30, 17);
}

bool Switch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void Switch::keyPressEvent(QKeyEvent* event) {
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Right means on, and in a right-to-left layout Left does, matching the side the knob
        // moves to. An arrow towards the current state is consumed without a click.
        const bool on = (event->key() == Qt::Key_Right) != mirrored;
        if (on != isChecked()) {
            click();
        }
        return;
    }
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF track(QPointF(0, 0), QSizeF(sizeHint()));
    track.moveCenter(QRectF(rect()).center());
    const qreal radius = track.height() / 2;
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }

    // On or off, the track stands out from the card it sits on, and the knob from the track.
    const QPalette colours = palette();
    QColor on = tintColor(Tint::accent, colours);
    QColor off = controlOutline(colours);
    if (isDown()) {
        // Pressing shifts the colour away from its own end of the scale: light ones darken, others
        // lighten.
        on = on.lightnessF() > 0.5 ? on.darker(112) : on.lighter(112);
        off = off.lightnessF() > 0.5 ? off.darker(112) : off.lighter(112);
    }
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    painter.fillPath(capsule, isChecked() ? on : off);

    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    const bool trailing = isChecked() != (layoutDirection() == Qt::RightToLeft);
    // For the regular track, 38 by 22, the knob is 22 - 4 = 18 wide and starts at 38 - 2 - 18 = 18
    // on the right or at 2 on the left.
    const qreal x = trailing ? track.right() - inset - knob : track.left() + inset;
    const QRectF circle(x, track.top() + inset, knob, knob);
    painter.setPen(Qt::NoPen);
    // A faint shadow half a pixel lower, drawn first so that the knob covers all but its edge.
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawEllipse(circle.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
}

} // namespace vantorel
