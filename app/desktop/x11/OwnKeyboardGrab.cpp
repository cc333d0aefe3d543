#include "app/desktop/x11/OwnKeyboardGrab.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace vantorel {

OwnKeyboardGrab::OwnKeyboardGrab() {
    if (qGuiApp != nullptr) {
        qGuiApp->installEventFilter(this);
        update();
    }
}

OwnKeyboardGrab::~OwnKeyboardGrab() {
    grabbing_->store(false);
}

std::function<bool()> OwnKeyboardGrab::reader() const {
    return [grabbing = grabbing_] { return grabbing->load(); };
}

bool OwnKeyboardGrab::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWindowType()) {
        update();
    }
    return false;
}

void OwnKeyboardGrab::update() {
    bool popupShown = false;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        popupShown = popupShown || (window->type() == Qt::Popup && window->isVisible());
    }
    grabbing_->store(popupShown);
}

} // namespace vantorel
