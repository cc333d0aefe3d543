/*
 * Turns the model's content and visibility into a capsule that fades and slides, with a shadow
 * drawn by the view under it. Content changes create, update or delete the capsule; visibility
 * changes move presence_ towards 0 or 1, at once or by an animation. Both end in placeCapsule(),
 * which derives position and visibility from presence_ and reports the outline. The shadow is
 * blurred again only when the capsule's size changes.
 */
#include "app/output/widgets/HUDView.h"

#include "app/output/widgets/HUDCapsule.h"
#include "app/output/widgets/HUDModel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel {
namespace {

constexpr int topInset = 8;

// The capsule's shadow: black at 18 %, blurred over about 14 pixels, 6 pixels down.
constexpr double shadowOpacity = 0.18;
constexpr int shadowBlur = 7; // radius of each of the three box passes (together close to a Gaussian)
// Each pass spreads the shape by 7 pixels, so three need 21 on every side or the blur would be cut
// off.
constexpr int shadowMargin = 3 * shadowBlur;
constexpr QPoint shadowOffset{0, 6};

// One box-blur pass over rows (step 1) or columns (step = width) of an alpha image.
void boxBlur(std::vector<int>& alpha, int lines, int length, int along, int across) {
    // Results wait here until the line is done; written in place, they would be read again as
    // input for the next pixels.
    std::vector<int> line(static_cast<std::size_t>(length));
    const int window = 2 * shadowBlur + 1;
    for (int l = 0; l < lines; ++l) {
        int sum = 0;
        const auto at = [&](int i) -> int& {
            return alpha[static_cast<std::size_t>(l * across + i * along)];
        };
        for (int i = -shadowBlur; i <= shadowBlur; ++i) {
            sum += (i >= 0 && i < length) ? at(i) : 0;
        }
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = sum / window;
            const int enter = i + shadowBlur + 1;
            const int leave = i - shadowBlur;
            // Slides the window by one pixel instead of adding up 15 values anew. At i = 0 the sum
            // covers -7 to 7; at(8) enters and -7 leaves, which counts as 0 for lying outside.
            sum += (enter < length ? at(enter) : 0) - (leave >= 0 ? at(leave) : 0);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = line[static_cast<std::size_t>(i)];
        }
    }
}

QImage capsuleShadow(QSize capsule) {
    const int width = capsule.width() + 2 * shadowMargin;
    const int height = capsule.height() + 2 * shadowMargin;
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        const qreal radius = capsule.height() / 2.0;
        outline.addRoundedRect(QRectF(QPointF(shadowMargin, shadowMargin), QSizeF(capsule)), radius, radius);
        painter.fillPath(outline, Qt::black);
    }
    std::vector<int> alpha(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = shape.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<std::size_t>(y * width + x)] = row[x];
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, height, width, 1, width);
        boxBlur(alpha, width, height, width, 1);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Black stays 0 at any alpha, so the premultiplied format needs no further scaling.
            // Full cover of 255 becomes 45.
            row[x] = qRgba(0, 0, 0,
                           static_cast<int>(alpha[static_cast<std::size_t>(y * width + x)] * shadowOpacity));
        }
    }
    return shadow;
}

} // namespace

HUDView::HUDView(HUDModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);

    transition_ = new QVariantAnimation(this);
    transition_->setStartValue(0);
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& elapsed) {
        // The animated value is the elapsed time in milliseconds, as the end value equals the
        // duration; the shape of the movement comes from progress() alone.
        const double step = transitionTiming_.progress(std::chrono::milliseconds(elapsed.toInt()));
        setPresence(transitionFrom_ + (transitionTo_ - transitionFrom_) * step);
    });
    connect(transition_, &QVariantAnimation::finished, this, [this] { setPresence(transitionTo_); });

    connect(&model_, &HUDModel::contentChanged, this, &HUDView::contentChanged);
    connect(&model_, &HUDModel::isVisibleChanged, this, &HUDView::visibilityChanged);
    // The model may hold content and be visible already, and no signal will come for that.
    contentChanged();
    visibilityChanged();
}

QRect HUDView::capsuleRestingGeometry() const {
    if (capsule_ == nullptr) {
        return {};
    }
    const QSize size = capsule_->sizeHint();
    const int x = (width() - size.width()) / 2;
    // Centred in the space below the inset: in a view 420 by 64, a capsule 200 by 40 rests at x
    // 110, y 8 + 16 / 2 = 16.
    const int y = topInset + (height() - topInset - size.height()) / 2;
    return {QPoint(x, y), size};
}

void HUDView::contentChanged() {
    const std::optional<HUDContent>& content = model_.content();
    if (!content) {
        delete std::exchange(capsule_, nullptr);
        // The effect died with the capsule that owned it, so the pointer must go before
        // setPresence() looks at it.
        fade_ = nullptr;
        setPresence(presence_);
        return;
    }
    if (capsule_ == nullptr) {
        capsule_ = new HUDCapsule(
            *content, [&model = model_] { model.cancel(); }, this);
        // Qt cannot nest graphics effects, so the capsule fades through this one and the view
        // draws its shadow.
        fade_ = new QGraphicsOpacityEffect(capsule_);
        capsule_->setGraphicsEffect(fade_);
        // It sizes itself; keep it centred when it does.
        capsule_->installEventFilter(this);
    } else {
        capsule_->setContent(*content);
    }
    placeCapsule();
}

void HUDView::visibilityChanged() {
    transition_->stop();
    // Starting from the current presence avoids a jump when a change comes midway: hiding at 0.6
    // runs from 0.6 to 0.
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
    // Kept unclamped for the slide, where a spring may pass 1; only the opacity is clamped.
    presence_ = presence;
    if (fade_ != nullptr) {
        fade_->setOpacity(std::clamp(presence, 0.0, 1.0));
    }
    placeCapsule();
}

void HUDView::placeCapsule() {
    update();
    if (capsule_ == nullptr) {
        emit capsuleShapeChanged({});
        return;
    }
    QRect geometry = capsuleRestingGeometry();
    // With a resting y of 16 and a height of 40 the full shift is 56: presence 0 lifts the capsule
    // 56 pixels, just out of sight, 0.5 lifts it 28 and 1.1 lowers it 6. Reduced motion leaves
    // only the fade.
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
    // A pixel inside the drawn edge: a window shape has no soft edges, and the half-covered
    // edge pixels would show dark against nothing.
    QPainterPath outline;
    const QRectF inside = QRectF(geometry).adjusted(1, 1, -1, -1);
    outline.addRoundedRect(inside, inside.height() / 2.0, inside.height() / 2.0);
    emit capsuleShapeChanged(QRegion(outline.toFillPolygon().toPolygon()));
}

void HUDView::paintEvent(QPaintEvent*) {
    if (capsule_ == nullptr || !capsule_->isVisible()) {
        return;
    }
    if (shadow_.size() != capsule_->size() + QSize(2 * shadowMargin, 2 * shadowMargin)) {
        shadow_ = capsuleShadow(capsule_->size());
    }
    QPainter painter(this);
    painter.setOpacity(std::clamp(presence_, 0.0, 1.0));
    // The image carries the margin on all sides: for a capsule at 110, 16 it goes to 89, 1.
    painter.drawImage(capsule_->pos() + shadowOffset - QPoint(shadowMargin, shadowMargin), shadow_);
}

bool HUDView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == capsule_ && event->type() == QEvent::Resize) {
        placeCapsule();
    }
    return QWidget::eventFilter(watched, event);
}

void HUDView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCapsule();
}

} // namespace vantorel
