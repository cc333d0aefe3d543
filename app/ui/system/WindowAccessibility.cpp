#include "app/ui/system/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QWidget>

namespace vantorel {
namespace {

constexpr const char* dialogKey = "vantorelReadAsDialog";

// Asked for each class of a widget, most derived first, before Qt's own readings: "QFrame" and
// "QWidget" come only for classes that Qt has no more particular reading of.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QFrame")) {
        // A frame that is a window (a popup) stays one.
        if (widget->isWindow()) {
            return nullptr;
        }
        const QFrame::Shape shape = static_cast<QFrame*>(widget)->frameShape();
        const bool line = shape == QFrame::HLine || shape == QFrame::VLine;
        return new QAccessibleWidget(widget, line ? QAccessible::Separator : QAccessible::Grouping);
    }
    if (className == QLatin1String("QWidget") && widget->isWindow()) {
        // Named by its title; active while it is the active window.
        return new QAccessibleWidget(widget, widget->property(dialogKey).toBool() ? QAccessible::Dialog
                                                                                  : QAccessible::Window);
    }
    return nullptr;
}

} // namespace

WindowAccessibility::WindowAccessibility() {
    QAccessible::installFactory(windowAccessible);
}

WindowAccessibility::~WindowAccessibility() {
    QAccessible::removeFactory(windowAccessible);
}

void WindowAccessibility::readAsDialog(QWidget& window) {
    window.setProperty(dialogKey, true);
}

} // namespace vantorel
