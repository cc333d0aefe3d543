/*
 * Marks the window a widget sits in as excluded from capture and puts the earlier setting back
 * when the widget leaves. Show and parent changes lead through follow() to the state object, which
 * remembers one window and its previous type. The live implementation keeps the type in a dynamic
 * property of the window.
 */
#include "app/ui/kit/ScreenCaptureExclusion.h"

#include <QEvent>
#include <QVariant>

namespace vantorel {
namespace {
constexpr const char* sharingProperty = "vantorelSharingType";
}

WindowSharingType LiveWindowSharing::sharingType(const QWidget& window) const {
    const QVariant stored = window.property(sharingProperty);
    return stored.isValid() ? static_cast<WindowSharingType>(stored.toInt()) : WindowSharingType::readOnly;
}

void LiveWindowSharing::setSharingType(QWidget& window, WindowSharingType type) {
    window.setProperty(sharingProperty, static_cast<int>(type));
}

void CaptureExclusionState::movedToWindow(QWidget* window) {
    if (excluded_ != nullptr && excluded_ == window) {
        return; // still there: keep what was saved on the way in
    }
    // The old window is restored first, since previous_ has room for one window's type and is
    // overwritten below. A window already destroyed has cleared the QPointer and is skipped.
    if (excluded_ != nullptr) {
        sharing_.setSharingType(*excluded_, previous_);
        excluded_ = nullptr;
    }
    if (window != nullptr) {
        previous_ = sharing_.sharingType(*window);
        sharing_.setSharingType(*window, WindowSharingType::none);
        excluded_ = window;
    }
}

void CaptureExclusionState::removed() {
    if (excluded_ != nullptr) {
        sharing_.setSharingType(*excluded_, previous_);
    }
    excluded_ = nullptr;
}

ScreenCaptureExclusion::ScreenCaptureExclusion(QWidget* parent, std::shared_ptr<WindowSharing> sharing)
    : QWidget(parent), sharing_(sharing ? std::move(sharing) : std::make_shared<LiveWindowSharing>()),
      state_(*sharing_) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    follow();
}

ScreenCaptureExclusion::~ScreenCaptureExclusion() {
    // Going away is leaving the window: it gets its earlier setting back.
    state_.removed();
}

bool ScreenCaptureExclusion::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        follow();
    }
    return handled;
}

void ScreenCaptureExclusion::follow() {
    // Without a parent, window() would return this widget itself, so null is passed to mean no
    // window.
    state_.movedToWindow(parentWidget() != nullptr ? window() : nullptr);
}

} // namespace vantorel
