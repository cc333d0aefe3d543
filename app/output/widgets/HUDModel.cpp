/*
 * Keeps the state the heads-up view draws and signals after storing it, so a slot reads the new
 * value.
 */
#include "app/output/widgets/HUDModel.h"

#include <utility>

namespace vantorel {

HUDModel::HUDModel(QObject* parent) : QObject(parent) {}

void HUDModel::setContent(std::optional<HUDContent> content) {
    if (content == content_) {
        return;
    }
    content_ = std::move(content);
    emit contentChanged();
}

void HUDModel::setIsVisible(bool visible, HUDAnimation animation) {
    if (visible == isVisible_) {
        return;
    }
    // Both fields are set before the signal, as the view's slot reads the animation too.
    isVisible_ = visible;
    visibilityAnimation_ = animation;
    emit isVisibleChanged();
}

void HUDModel::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) {
        return;
    }
    reduceMotion_ = reduceMotion;
    emit reduceMotionChanged();
}

void HUDModel::setOnCancel(std::function<void()> onCancel) {
    // An empty function becomes one that does nothing, so cancel() can call it unchecked.
    onCancel_ = onCancel ? std::move(onCancel) : [] {};
    emit onCancelChanged();
}

void HUDModel::cancel() const {
    // A copy: the action may replace itself.
    const std::function<void()> action = onCancel_;
    action();
}

} // namespace vantorel
