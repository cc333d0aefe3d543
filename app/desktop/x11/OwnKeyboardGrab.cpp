#include "app/desktop/x11/OwnKeyboardGrab.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>

#include <thread>

namespace vantorel {

OwnKeyboardGrab::OwnKeyboardGrab(std::shared_ptr<KeyboardTurn> turn) : turn_(std::move(turn)) {
    if (qGuiApp != nullptr) {
        qGuiApp->installEventFilter(this);
        update();
    }
}

OwnKeyboardGrab::~OwnKeyboardGrab() {
    grabbing_->store(false);
    turn_->release();
}

std::function<bool()> OwnKeyboardGrab::reader() const {
    return [grabbing = grabbing_] { return grabbing->load(); };
}

bool OwnKeyboardGrab::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWindowType()) {
        // A window's show event comes before the server maps it, so before Qt can grab the
        // keyboard for it: the typing gives the keyboard up here.
        if (event->type() == QEvent::Show && static_cast<QWindow*>(watched)->type() == Qt::Popup &&
            !grabbing() && turn_->beginHold()) {
            awaitKeys();
        }
        update();
    }
    return false;
}

void OwnKeyboardGrab::awaitKeys() {
    // The post under way may need this thread (a paste writes the clipboard here, and the app
    // reads it from here), and the window must stay live: the event loop turns meanwhile. The
    // person's clicks and keys wait, so that nothing closes the popup before it showed.
    QEventLoop loop;
    std::jthread waiting([turn = turn_, &loop] {
        turn->awaitKeys();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void OwnKeyboardGrab::update() {
    bool popupShown = false;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        popupShown = popupShown || (window->type() == Qt::Popup && window->isVisible());
    }
    grabbing_->store(popupShown);
    if (!popupShown) {
        turn_->release();
    }
}

} // namespace vantorel
