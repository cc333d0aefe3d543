#pragma once

#include "app/output/widgets/HUDAnimation.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace vantorel {

class HUDCapsule;
class HUDModel;

// The panel's content: follows the model and brings the capsule in and out, fading and (unless
// motion is reduced) sliding from the top edge, with the timing the model's change carries.
class HUDView final : public QWidget {
    Q_OBJECT

  public:
    explicit HUDView(HUDModel& model, QWidget* parent = nullptr);

    // None while the model has no content.
    HUDCapsule* capsule() const { return capsule_; }
    // Where the capsule rests when fully shown.
    QRect capsuleRestingGeometry() const;
    // 0 = gone, 1 = fully in; a spring may pass 1 for a moment.
    double presence() const { return presence_; }

  signals:
    // The capsule's outline as drawn now, in this view's coordinates; empty when nothing is drawn.
    void capsuleShapeChanged(const QRegion& shape);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void contentChanged();
    void visibilityChanged();
    void setPresence(double presence);
    void placeCapsule();

    HUDModel& model_;
    HUDCapsule* capsule_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr; // the capsule's
    QImage shadow_;                          // the capsule's soft shadow, for its current size
    QVariantAnimation* transition_ = nullptr;
    double presence_ = 0.0;
    double transitionFrom_ = 0.0;
    double transitionTo_ = 0.0;
    HUDAnimation transitionTiming_;
};

} // namespace vantorel
