#pragma once

#include "app/output/HUDContent.h"
#include "app/output/widgets/HUDAnimation.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vantorel {

// What the heads-up view draws. Setters notify only on a real change, except onCancel.
class HUDModel final : public QObject {
    Q_OBJECT

  public:
    explicit HUDModel(QObject* parent = nullptr);

    const std::optional<HUDContent>& content() const { return content_; }
    void setContent(std::optional<HUDContent> content);

    bool isVisible() const { return isVisible_; }
    // `animation` times the capsule's appearing or disappearing.
    void setIsVisible(bool visible, HUDAnimation animation = {});
    // The timing of the latest visibility change.
    const HUDAnimation& visibilityAnimation() const { return visibilityAnimation_; }

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);

    void setOnCancel(std::function<void()> onCancel);
    // What the Cancel button does.
    void cancel() const;

  signals:
    void contentChanged();
    void isVisibleChanged();
    void reduceMotionChanged();
    void onCancelChanged();

  private:
    std::optional<HUDContent> content_;
    bool isVisible_ = false;
    bool reduceMotion_ = false;
    std::function<void()> onCancel_ = [] {};
    HUDAnimation visibilityAnimation_;
};

} // namespace vantorel
