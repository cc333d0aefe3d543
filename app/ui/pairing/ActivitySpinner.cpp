/*
 * Draws a ring of spokes whose bright lead steps round once a second. A looping animation counts
 * through the spokes and its callback stores the lead, asking for a repaint only when that
 * changes; paintEvent derives each spoke's opacity from its distance behind the lead. Show and
 * hide events start and stop the animation.
 */
#include "app/ui/pairing/ActivitySpinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace vantorel {
namespace {

constexpr int spokes = 12;

} // namespace

ActivitySpinner::ActivitySpinner(int side, QWidget* parent, QColor colour)
    : QWidget(parent), side_(side), colour_(colour), turn_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_->setStartValue(0);
    turn_->setEndValue(spokes);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The end value 12 wraps to 0, the spoke the next loop starts on. Values repeat within a
        // step of about 83 ms, hence the check below.
        const int lead = value.toInt() % spokes;
        if (lead != lead_) {
            lead_ = lead;
            update();
        }
    });
}

bool ActivitySpinner::isSpinning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

QSize ActivitySpinner::sizeHint() const {
    return {side_, side_};
}

// Spins only while on screen: a hidden spinner costs nothing.
void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    turn_->stop();
    QWidget::hideEvent(event);
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
    const double radius = side_ / 2.0;
    QPen pen(base);
    pen.setWidthF(std::max(2.0, side_ / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.translate(radius, radius);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The lead spoke is solid; those behind it fade.
        const int behind = (lead_ - spoke + spokes) % spokes;
        QColor colour = base;
        // The lead keeps the full alpha and the spoke 11 behind keeps a quarter: 1 - 0.75 * 11 /
        // 11 = 0.25. With the lead at 0, spoke 11 is (0 - 11 + 12) % 12 = 1 behind, at about 0.93.
        colour.setAlphaF(base.alphaF() * (1.0 - 0.75 * behind / (spokes - 1.0)));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 360.0 / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace vantorel
