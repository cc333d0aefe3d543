#include "app/ui/kit/KeyboardMenuStart.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace vantorel {

void KeyboardMenuStart::follow(QToolButton& button) {
    new KeyboardMenuStart(button); // owned by the button
}

KeyboardMenuStart::KeyboardMenuStart(QToolButton& button) : QObject(&button) {
    button.installEventFilter(this);
    QMenu* menu = button.menu();
    if (!menu) {
        return;
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (!std::exchange(byKey_, false)) {
            return;
        }
        // Once the menu is up: an item chosen before it shows is dropped by the opening.
        QTimer::singleShot(0, menu, [menu] {
            if (menu->isVisible() && !menu->activeAction()) {
                for (QAction* action : menu->actions()) {
                    if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                        menu->setActiveAction(action);
                        break;
                    }
                }
            }
        });
    });
}

bool KeyboardMenuStart::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        byKey_ = true;
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        byKey_ = false;
    }
    return false;
}

} // namespace vantorel
