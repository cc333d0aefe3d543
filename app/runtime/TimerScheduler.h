#pragma once

#include "app/runtime/Scheduler.h"

#include <memory>
#include <vector>

class QTimer;

namespace vantorel {

// The live scheduler: precise single-shot QTimers on the calling thread's event loop. A timer
// whose work ran or was cancelled is kept and started again for later work, so a task that is
// scheduled over and over (a scan's heads-up panel, the tray's flash) makes no new timer and
// leaves nothing for the event loop to delete.
class TimerScheduler final : public Scheduler {
  public:
    TimerScheduler();
    ~TimerScheduler() override;
    TimerScheduler(const TimerScheduler&) = delete;
    TimerScheduler& operator=(const TimerScheduler&) = delete;

    [[nodiscard]] Task schedule(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Every timer it keeps, busy or idle; as many as tasks were ever pending at once.
    std::vector<const QTimer*> timers() const;

  private:
    struct Timers;
    // Shared with the tasks' handles, which may outlive the scheduler.
    std::shared_ptr<Timers> timers_;
};

} // namespace vantorel
