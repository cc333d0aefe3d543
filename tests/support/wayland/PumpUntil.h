#pragma once

// Waiting in the tests of the Wayland session while Qt's event loop runs, so that D-Bus replies
// and signals of the portal and the accessibility bus arrive meanwhile. A QCoreApplication must
// exist.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace vantorel::testing {

// Handles what has arrived, waiting for it at most a moment.
inline void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Handles events for the whole duration.
inline void pumpFor(std::chrono::milliseconds duration) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Handles events until the condition holds; false once the limit has passed without it.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace vantorel::testing
