#include "app/runtime/TimerScheduler.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace vantorel {

Scheduler::Task TimerScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
    // The timer goes with deleteLater: a task may be cancelled from inside its own work.
    QPointer<QTimer> timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(delay);
    return Task([timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

} // namespace vantorel
