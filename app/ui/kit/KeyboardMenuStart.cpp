#include "app/ui/kit/KeyboardMenuStart.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <memory>
#include <utility>

namespace vantorel {
namespace {

void chooseFirstItem(QMenu& menu) {
    if (!menu.isVisible() || menu.activeAction()) {
        return;
    }
    for (QAction* action : menu.actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            menu.setActiveAction(action);
            return;
        }
    }
}

} // namespace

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
        // Chosen once the menu has the keyboard: the window behind it tells the screen reader it
        // is active again as the menu takes the keyboard, and a reader hearing that after the
        // item would announce that window, as if the menu had closed. Where the menu never gets
        // the keyboard's window (offscreen), a moment later.
        auto once = std::make_shared<QMetaObject::Connection>();
        const auto choose = [menu, once] {
            QObject::disconnect(*once);
            QTimer::singleShot(0, menu, [menu] { chooseFirstItem(*menu); });
        };
        *once = connect(qApp, &QGuiApplication::focusWindowChanged, menu, [menu, choose](QWindow* window) {
            if (window != nullptr && window == menu->windowHandle()) {
                choose();
            }
        });
        QTimer::singleShot(250, menu, [once, choose] {
            if (*once) {
                choose();
            }
        });
    });
    // Closed, the menu gives its window back, which tells the reader the window is active, and
    // Qt tells no focus since the button kept it all along: Orca would say the window alone.
    // The button's focus is told once the window has the keyboard again.
    QToolButton* const owner = &button;
    connect(menu, &QMenu::aboutToHide, this, [owner] {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(qApp, &QGuiApplication::focusWindowChanged, owner, [owner, once](QWindow* window) {
            if (window == nullptr || window != owner->window()->windowHandle()) {
                return;
            }
            QObject::disconnect(*once);
            QTimer::singleShot(0, owner, [owner] {
                if (owner->hasFocus() && QAccessible::isActive()) {
                    QAccessibleEvent focus(owner, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            });
        });
        // A menu that never had the keyboard's window (offscreen) gives nothing back.
        QTimer::singleShot(1000, owner, [once] { QObject::disconnect(*once); });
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
