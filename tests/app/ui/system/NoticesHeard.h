#pragma once

// The notifications that came on screen, by the name Qt reads to assistive technology, while this
// lives: what a screen reader speaks of them, without a bus. Qt tells the bus of every widget
// that shows (ObjectShow) right after the widget's show event, when a reader listens; here the
// show events are watched, so no reader (nor the platform's bridge) is needed.

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace vantorel::testing {

class NoticesHeard final : public QObject {
  public:
    NoticesHeard() { QCoreApplication::instance()->installEventFilter(this); }
    ~NoticesHeard() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Everything heard since the last call, oldest first.
    QStringList take() { return std::exchange(heard_, {}); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(watched);
            if (shown != nullptr && shown->role() == QAccessible::Notification) {
                heard_ << shown->text(QAccessible::Name);
            }
        }
        return false;
    }

  private:
    QStringList heard_;
};

} // namespace vantorel::testing
