#include "app/ui/kit/StatusBadge.h"

#include "app/output/widgets/HUDController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

// A glyph drawn at a point size fills about this much of it.
constexpr double glyphBox = 1.15;

// The least opacity at which `colour` still reaches `minimum` against each of `backgrounds`.
double faintestOpacity(const QColor& colour, const std::vector<QColor>& backgrounds, double minimum) {
    constexpr int steps = 100;
    for (int step = 0; step < steps; ++step) {
        QColor faded = colour;
        faded.setAlphaF(static_cast<float>(step) / steps);
        bool stands = true;
        for (const QColor& background : backgrounds) {
            stands = stands && contrastRatio(composited(faded, background), background) >= minimum;
        }
        if (stands) {
            return static_cast<double>(step) / steps;
        }
    }
    return 1.0;
}

} // namespace

StatusBadge::StatusBadge(const QString& symbol, const QColor& tint, double size, bool pulses, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size), pulses_(pulses),
      reduceMotion_(HUDController::systemReduceMotion()), pulse_(new QVariantAnimation(this)),
      replace_(new QVariantAnimation(this)) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Fades out and back, over and over, like a signal going out: 1 is the symbol at its
    // strongest, 0 at its faintest.
    pulse_->setDuration(1600);
    pulse_->setLoopCount(-1);
    pulse_->setKeyValueAt(0.0, 1.0);
    pulse_->setKeyValueAt(0.5, 0.0);
    pulse_->setKeyValueAt(1.0, 1.0);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulseStrength_ = value.toDouble();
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
    pulseStrength_ = 1.0;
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
    // The symbol sits on its faint disc, not on the window. A pulsing one starts from text's
    // contrast, so that it can fade a little and still stand out at its faintest.
    const bool breathes = pulses_ && !reduceMotion_;
    std::vector<QColor> discs;
    for (const QColor& background : textBackgrounds(palette())) {
        discs.push_back(composited(faint, background));
    }
    for (const QColor& disc : discs) {
        tint = contrasting(tint, disc, breathes ? textContrast : graphicContrast);
    }
    double symbolOpacity = 1.0;
    if (breathes) {
        // A little over the least, so that rounding to whole pixel values never takes it under.
        const double faintest = faintestOpacity(tint, discs, graphicContrast + 0.1);
        symbolOpacity = faintest + (1.0 - faintest) * pulseStrength_;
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
        painter.setOpacity(symbolOpacity * presence);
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
