#pragma once

#include "app/runtime/Scheduler.h"

namespace vantorel {

// The live scheduler: one precise single-shot QTimer per task, on the calling thread's event loop.
class TimerScheduler final : public Scheduler {
  public:
    [[nodiscard]] Task schedule(std::chrono::milliseconds delay, std::function<void()> work) override;
};

} // namespace vantorel
