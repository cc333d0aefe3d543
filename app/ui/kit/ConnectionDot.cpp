/*
 * Paints a filled circle whose colour follows one flag: changing the flag schedules a repaint, and
 * the colour is worked out during painting.
 */
#include "app/ui/kit/ConnectionDot.h"

#include "app/ui/kit/KitColors.h"

#include <QPainter>

namespace vantorel {
namespace {
constexpr int diameter = 8;
}

ConnectionDot::ConnectionDot(bool isConnected, QWidget* parent) : QWidget(parent), connected_(isConnected) {
    setFixedSize(diameter, diameter);
}

void ConnectionDot::setConnected(bool isConnected) {
    // Reporting the same state again costs no repaint.
    if (connected_ != isConnected) {
        connected_ = isConnected;
        update();
    }
}

QColor ConnectionDot::fillColour() const {
    // Read from the palette on each call, so a new theme shows at the next paint.
    return connected_ ? symbolTint(connectedGreen(), palette()) : tertiaryText(palette());
}

QSize ConnectionDot::sizeHint() const {
    return {diameter, diameter};
}

void ConnectionDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour());
    painter.drawEllipse(QRectF(rect()));
}

} // namespace vantorel
