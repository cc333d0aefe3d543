#include "app/runtime/TimerScheduler.h"

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vantorel {

struct TimerScheduler::Timers {
    struct Slot {
        QTimer timer;
        std::function<void()> work;
        // Counts the tasks the slot ran or dropped: a handle of an earlier task never cancels
        // a later one.
        std::uint64_t generation = 0;
    };

    // The slot is idle before its work runs, so the work may cancel its own task (harmlessly)
    // or schedule the next one on the same timer.
    void fire(std::size_t index) {
        Slot& slot = *held[index];
        std::function<void()> work = std::exchange(slot.work, {});
        release(index);
        if (work) {
            work();
        }
    }

    void cancel(std::size_t index, std::uint64_t generation) {
        Slot& slot = *held[index];
        if (slot.generation != generation) {
            return;
        }
        slot.timer.stop();
        // Released before the work goes: what its captures own may schedule as they go.
        std::function<void()> work = std::exchange(slot.work, {});
        release(index);
    }

    void release(std::size_t index) {
        ++held[index]->generation;
        idle.push_back(index);
    }

    std::vector<std::unique_ptr<Slot>> held;
    std::vector<std::size_t> idle;
};

TimerScheduler::TimerScheduler() : timers_(std::make_shared<Timers>()) {}

TimerScheduler::~TimerScheduler() = default;

Scheduler::Task TimerScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
    Timers& timers = *timers_;
    std::size_t index = 0;
    if (!timers.idle.empty()) {
        index = timers.idle.back();
        timers.idle.pop_back();
    } else {
        index = timers.held.size();
        auto slot = std::make_unique<Timers::Slot>();
        slot->timer.setSingleShot(true);
        slot->timer.setTimerType(Qt::PreciseTimer);
        // Kept alive while the work runs: the work may drop the last owner of the scheduler.
        QObject::connect(&slot->timer, &QTimer::timeout, &slot->timer,
                         [weak = std::weak_ptr<Timers>(timers_), index] {
                             if (const std::shared_ptr<Timers> owner = weak.lock()) {
                                 owner->fire(index);
                             }
                         });
        timers.held.push_back(std::move(slot));
    }
    Timers::Slot& slot = *timers.held[index];
    slot.work = std::move(work);
    slot.timer.start(delay);
    return Task([weak = std::weak_ptr<Timers>(timers_), index, generation = slot.generation] {
        if (const std::shared_ptr<Timers> owner = weak.lock()) {
            owner->cancel(index, generation);
        }
    });
}

std::vector<const QTimer*> TimerScheduler::timers() const {
    std::vector<const QTimer*> all;
    for (const auto& slot : timers_->held) {
        all.push_back(&slot->timer);
    }
    return all;
}

} // namespace vantorel
