#include "app/output/widgets/HUDView.h"

#include "app/output/widgets/HUDCapsule.h"
#include "app/output/widgets/HUDModel.h"

#include <QGraphicsOpacityEffect>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

constexpr int topInset = 8;

} // namespace

HUDView::HUDView(HUDModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    stage_ = new QWidget(this);
    stage_->setAttribute(Qt::WA_TranslucentBackground);
    fade_ = new QGraphicsOpacityEffect(stage_);
    fade_->setOpacity(0.0);
    stage_->setGraphicsEffect(fade_);

    transition_ = new QVariantAnimation(this);
    transition_->setStartValue(0);
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& elapsed) {
        const double step = transitionTiming_.progress(std::chrono::milliseconds(elapsed.toInt()));
        setPresence(transitionFrom_ + (transitionTo_ - transitionFrom_) * step);
    });
    connect(transition_, &QVariantAnimation::finished, this, [this] { setPresence(transitionTo_); });

    connect(&model_, &HUDModel::contentChanged, this, &HUDView::contentChanged);
    connect(&model_, &HUDModel::isVisibleChanged, this, &HUDView::visibilityChanged);
    contentChanged();
    visibilityChanged();
}

QRect HUDView::capsuleRestingGeometry() const {
    if (capsule_ == nullptr) {
        return {};
    }
    const QSize size = capsule_->sizeHint();
    const int x = (width() - size.width()) / 2;
    const int y = topInset + (height() - topInset - size.height()) / 2;
    return {QPoint(x, y), size};
}

void HUDView::contentChanged() {
    const std::optional<HUDContent>& content = model_.content();
    if (!content) {
        delete std::exchange(capsule_, nullptr);
        setPresence(presence_);
        return;
    }
    if (capsule_ == nullptr) {
        capsule_ = new HUDCapsule(*content, [&model = model_] { model.cancel(); }, stage_);
    } else {
        capsule_->setContent(*content);
    }
    placeCapsule();
}

void HUDView::visibilityChanged() {
    transition_->stop();
    transitionFrom_ = presence_;
    transitionTo_ = model_.isVisible() ? 1.0 : 0.0;
    transitionTiming_ = model_.visibilityAnimation();
    const std::chrono::milliseconds total = transitionTiming_.totalDuration();
    if (total <= std::chrono::milliseconds(0)) {
        setPresence(transitionTo_);
        return;
    }
    transition_->setEndValue(static_cast<int>(total.count()));
    transition_->setDuration(static_cast<int>(total.count()));
    transition_->start();
}

void HUDView::setPresence(double presence) {
    presence_ = presence;
    fade_->setOpacity(std::clamp(presence, 0.0, 1.0));
    placeCapsule();
}

void HUDView::placeCapsule() {
    stage_->setGeometry(rect());
    if (capsule_ == nullptr) {
        emit capsuleShapeChanged({});
        return;
    }
    QRect geometry = capsuleRestingGeometry();
    if (!model_.reduceMotion()) {
        // Slides in from above the top edge; a spring's overshoot dips it slightly below.
        geometry.translate(0, static_cast<int>(std::lround(-(geometry.bottom() + 1) * (1.0 - presence_))));
    }
    capsule_->move(geometry.topLeft());
    capsule_->setVisible(presence_ > 0.0);
    if (presence_ <= 0.0) {
        emit capsuleShapeChanged({});
        return;
    }
    QPainterPath outline;
    const qreal radius = geometry.height() / 2.0;
    outline.addRoundedRect(QRectF(geometry), radius, radius);
    emit capsuleShapeChanged(QRegion(outline.toFillPolygon().toPolygon()));
}

void HUDView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCapsule();
}

} // namespace vantorel
