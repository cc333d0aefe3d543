#include "app/ui/kit/StatusBadge.h"

#include "app/output/widgets/HUDController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace vantorel {
namespace {

// A glyph drawn at a point size fills about this much of it.
constexpr double glyphBox = 1.15;

} // namespace

StatusBadge::StatusBadge(const QString& symbol, const QColor& tint, double size, bool pulses, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size), pulses_(pulses),
      reduceMotion_(HUDController::systemReduceMotion()), pulse_(new QVariantAnimation(this)),
      replace_(new QVariantAnimation(this)) {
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
    replace_->setDuration(250);
    replace_->setStartValue(0.0);
    replace_->setEndValue(1.0);
    replace_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(replace_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        replaced_ = value.toDouble();
        update();
    });
    connect(replace_, &QVariantAnimation::finished, this, [this] {
        outgoing_.clear();
        replaced_ = 1.0;
        update();
    });
    updateAnimation();
}

bool StatusBadge::isReplacing() const {
    return replace_->state() == QAbstractAnimation::Running;
}

bool StatusBadge::isAnimating() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

void StatusBadge::setSymbol(const QString& symbol) {
    if (symbol == symbol_) {
        return;
    }
    replace_->stop();
    outgoing_ = std::exchange(symbol_, symbol);
    replaced_ = 1.0;
    if (!reduceMotion_ && isVisible()) {
        replace_->start();
    } else {
        outgoing_.clear();
    }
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

void StatusBadge::setLook(const QString& symbol, const QColor& tint, bool pulses) {
    setSymbol(symbol);
    setTint(tint);
    setPulses(pulses);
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
    QColor tint = symbolTint(tint_, palette());
    QColor faint = tint;
    faint.setAlphaF(static_cast<float>(tint.alphaF() * 0.15));
    // The symbol sits on its faint disc, not on the window.
    for (const QColor& background : textBackgrounds(palette())) {
        tint = contrasting(tint, composited(faint, background), graphicContrast);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    painter.drawEllipse(disc);

    const double side = symbolPointSize() * glyphBox;
    const int pixels = static_cast<int>(std::lround(side));
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The outgoing symbol shrinks away as the new one grows into place.
    const auto draw = [&](const QString& name, double presence) {
        if (presence <= 0.0) {
            return;
        }
        const QPixmap symbol = SymbolIcons::tinted(name, QSize(pixels, pixels), tint, ratio);
        const double scale = 0.6 + 0.4 * presence;
        const QSizeF drawn(pixels * scale, pixels * scale);
        painter.setOpacity(symbolOpacity_ * presence);
        painter.drawPixmap(
            QRectF(QPointF((size_ - drawn.width()) / 2.0, (size_ - drawn.height()) / 2.0), drawn), symbol,
            QRectF(symbol.rect()));
    };
    if (!outgoing_.isEmpty()) {
        draw(outgoing_, 1.0 - replaced_);
    }
    draw(symbol_, replaced_);
}

} // namespace vantorel
