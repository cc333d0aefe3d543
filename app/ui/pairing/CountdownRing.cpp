/*
 * Counts down to an expiry time, with the time left as text inside a shrinking arc. A one-second
 * timer reads the injected clock through readClock, which sets the remaining time, the fraction
 * and the accessible name together. The text follows at once, while the arc's own fraction is
 * animated towards the new value, so the two can differ between ticks. Time is read from the clock
 * and not counted in ticks, so a late tick causes no drift.
 */
#include "app/ui/pairing/CountdownRing.h"

#include "app/ui/kit/CountdownText.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TabularText.h"
#include "app/ui/kit/TextStyle.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace vantorel {
namespace {

constexpr double lineWidth = 4;

QFont ringFont() {
    QFont font = textStyleFont(TextStyle::callout);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

CountdownRing::CountdownRing(double expiresAt, double total, std::function<double()> now, QWidget* parent)
    : QWidget(parent), expiresAt_(expiresAt), total_(total), now_(std::move(now)), ticker_(new QTimer(this)),
      glide_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    glide_->setDuration(1000);
    glide_->setEasingCurve(QEasingCurve::Linear);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnFraction_ = value.toDouble();
        update();
    });
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &CountdownRing::tick);
    ticker_->start();
    // A new ring shows the time left at once; only later ticks glide.
    readClock();
    drawnFraction_ = fraction_;
}

void CountdownRing::setExpiresAt(double expiresAt) {
    if (expiresAt == expiresAt_) {
        return;
    }
    expiresAt_ = expiresAt;
    tick();
}

QString CountdownRing::text() const {
    return countdownText(remaining_);
}

void CountdownRing::readClock() {
    const double left = expiresAt_ - now_();
    // NaN fails every comparison: it reads as nothing left.
    remaining_ = left > 0 ? left : 0;
    // Capped at a full ring when more than the total is left: 400 of 300 seconds gives 1, though
    // the text still counts from 400. A total of zero gives an empty ring instead of a division by
    // zero.
    fraction_ = total_ > 0 ? std::min(1.0, remaining_ / total_) : 0;
    setAccessibleName(tr("Code expires in %1").arg(text()));
}

void CountdownRing::tick() {
    readClock();
    if (fraction_ != drawnFraction_) {
        glide_->stop();
        // Starting from what is drawn lets a glide that was cut short go on without a jump.
        glide_->setStartValue(drawnFraction_);
        glide_->setEndValue(fraction_);
        glide_->start();
    }
    // The text needs a repaint even when the arc stays put, as while the fraction is capped.
    update();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen, so the 4 pixel stroke stays inside the 56 pixel widget.
    const QRectF circle =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);

    QColor track = secondaryText(palette());
    track.setAlphaF(track.alphaF() * 0.2);
    QPen pen(track, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawEllipse(circle);

    if (drawnFraction_ > 0) {
        pen.setColor(tintColor(Tint::accent, palette()));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts angles anticlockwise from 3 o'clock in 1/16 degrees: start at 12 o'clock and
        // run clockwise.
        const int span = static_cast<int>(std::lround(-drawnFraction_ * 360 * 16));
        // With half the time left the span is -0.5 * 5760 = -2880, a half turn clockwise.
        painter.drawArc(circle, 90 * 16, span);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    drawTabularText(painter, QRectF(rect()), Qt::AlignCenter, ringFont(), text());
}

} // namespace vantorel
