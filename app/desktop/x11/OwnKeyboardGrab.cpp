#include "app/desktop/x11/OwnKeyboardGrab.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>

#include <thread>
#include <utility>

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
    if (waiting_ && event->type() == QEvent::DeferredDelete) {
        // Not inside a window's show: asked again once it is over.
        deletionsAsked_.emplace_back(watched);
        return true;
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWindowType()) {
        // A window's show event comes before the server maps it, so before Qt can grab the
        // keyboard for it: the typing gives the keyboard up here.
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Show && window->type() == Qt::Popup && !waiting_ && !grabbing() &&
            turn_->beginHold()) {
            awaitKeys(*window);
        }
        update();
    }
    return false;
}

void OwnKeyboardGrab::awaitKeys(QWindow& popup) {
    // The post under way may need this thread (a paste writes the clipboard here, and the app
    // reads it from here), and the window must stay live: the event loop turns meanwhile. The
    // person's clicks and keys wait, so that nothing closes the popup before it showed. Nothing
    // is deleted meanwhile: the show that waits here goes on with its window afterwards.
    waiting_ = true;
    {
        QEventLoop loop;
        std::jthread waiting([turn = turn_, &loop] {
            turn->awaitKeys();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    waiting_ = false;

    // A popup whose owner went meanwhile (a list rebuilt under its menu) closes as soon as it
    // showed, and then goes with the owner.
    QObject* owner = popup.focusObject() != nullptr ? popup.focusObject() : &popup;
    bool ownerGoes = false;
    for (const QPointer<QObject>& asked : std::exchange(deletionsAsked_, {})) {
        if (asked.isNull()) {
            continue;
        }
        for (QObject* object = owner; object != nullptr && !ownerGoes; object = object->parent()) {
            ownerGoes = object == asked.data();
        }
        ownerGoes = ownerGoes || asked.data() == &popup;
        asked->deleteLater();
    }
    if (ownerGoes) {
        QMetaObject::invokeMethod(
            &popup,
            [window = QPointer<QWindow>(&popup)] {
                if (window) {
                    window->close();
                }
            },
            Qt::QueuedConnection);
    }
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
