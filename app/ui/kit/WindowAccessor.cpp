#include "app/ui/kit/WindowAccessor.h"

#include <QEvent>

namespace vantorel {

WindowAccessor::WindowAccessor(std::function<void(QWidget*)> onWindow, QWidget* parent)
    : QWidget(parent), onWindow_(std::move(onWindow)) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    report();
}

bool WindowAccessor::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        report();
    }
    return handled;
}

void WindowAccessor::report() {
    // Without a parent this widget would be a window of its own: it is in no window yet.
    if (parentWidget() != nullptr && onWindow_) {
        onWindow_(window());
    }
}

} // namespace vantorel
