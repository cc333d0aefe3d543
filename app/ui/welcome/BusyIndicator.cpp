/*
 * Draws a three-quarter arc that turns clockwise while the widget is shown. Showing it starts a
 * timer, each tick moves the angle and requests a repaint, and hiding it stops the timer.
 */
#include "app/ui/welcome/BusyIndicator.h"

#include "app/ui/kit/KitColors.h"

#include <QPainter>
#include <QTimerEvent>

namespace vantorel {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-wide stroke reaches 1 beyond the ring, so the inset keeps it inside the 16 by 16
    // widget.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen pen(secondaryText(palette()), 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt's angles are sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(40, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Twelve ticks of 40 ms make a full turn, about half a second.
    angle_ = (angle_ + 30) % 360;
    update();
}

} // namespace vantorel
