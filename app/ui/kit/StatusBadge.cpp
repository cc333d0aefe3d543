#include "app/ui/kit/StatusBadge.h"

#include "app/output/widgets/HUDController.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace vantorel {
namespace {

// A glyph drawn at a point size fills about this much of it.
constexpr double glyphBox = 1.15;

} // namespace

StatusBadge::StatusBadge(const QString& symbol, const QColor& tint, double size, bool pulses, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size), pulses_(pulses),
      reduceMotion_(HUDController::systemReduceMotion()), pulse_(new QVariantAnimation(this)) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Fades out and back, over and over, like a signal going out.
    pulse_->setDuration(1600);
    pulse_->setLoopCount(-1);
    pulse_->setKeyValueAt(0.0, 1.0);
    pulse_->setKeyValueAt(0.5, 0.35);
    pulse_->setKeyValueAt(1.0, 1.0);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        symbolOpacity_ = value.toDouble();
        update();
    });
    updateAnimation();
}

bool StatusBadge::isAnimating() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

void StatusBadge::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void StatusBadge::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void StatusBadge::setPulses(bool pulses) {
    pulses_ = pulses;
    updateAnimation();
}

void StatusBadge::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    updateAnimation();
}

void StatusBadge::updateAnimation() {
    if (pulses_ && !reduceMotion_) {
        if (!isAnimating()) {
            pulse_->start();
        }
        return;
    }
    pulse_->stop();
    symbolOpacity_ = 1.0;
    update();
}

QSize StatusBadge::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, size_, size_);
    QColor faint = tint_;
    faint.setAlphaF(static_cast<float>(tint_.alphaF() * 0.15));
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    painter.drawEllipse(disc);

    const double side = symbolPointSize() * glyphBox;
    const int pixels = static_cast<int>(std::lround(side));
    const QPixmap symbol =
        SymbolIcons::tinted(symbol_, QSize(pixels, pixels), tint_, painter.device()->devicePixelRatioF());
    painter.setOpacity(symbolOpacity_);
    painter.drawPixmap(QPointF((size_ - pixels) / 2.0, (size_ - pixels) / 2.0), symbol);
}

} // namespace vantorel
