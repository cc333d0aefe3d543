/*
 * Paints a rounded panel behind a vertical layout, reading its colour from the palette at each
 * paint.
 */
#include "app/ui/kit/Card.h"

#include "app/ui/kit/KitColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantorel {

Card::Card(int padding, QWidget* parent) : QFrame(parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(padding, padding, padding, padding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
    // QFrame's own painting is not called, so a frame style set on the card would not show.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, cardFill(palette()));
}

} // namespace vantorel
