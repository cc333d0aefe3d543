#include "app/ui/system/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>

namespace vantorel {
namespace {

class NoticeAccessible final : public QAccessibleWidget {
  public:
    explicit NoticeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const Announcer*>(widget())->text();
        }
        return {};
    }
    // Orca speaks a notice in a dialog after the whole dialog again, every label of it: a notice
    // of the application's own is its news alone.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
};

QAccessibleInterface* noticeAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("vantorel::Announcer") && object != nullptr && object->isWidgetType()) {
        return new NoticeAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    static const bool readable = [] {
        QAccessible::installFactory(noticeAccessible);
        return true;
    }();
    (void)readable;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
    // A window that hides hides its parent too.
    parent->installEventFilter(this);
}

void Announcer::say(const QString& text) {
    text_ = text;
    hide();
    if (text.isEmpty() || !parentWidget()->isVisible()) {
        return;
    }
    // Showing it is what a reader hears.
    show();
}

bool Announcer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Hide) {
        hide();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantorel
