#pragma once

#include "app/services/WakeObserving.h"
#include "platform/linux/LogindSleepMonitor.h"

#include <string>

namespace vantorel {

// Wakes as systemd-logind announces them. Without a system bus nothing is told, and that is
// logged once per observation.
class LogindWakeObserver final : public WakeObserving {
  public:
    // `busAddress` empty: the system bus.
    explicit LogindWakeObserver(std::string busAddress = {});

    void observeWake(std::function<void()> handler) override;
    void removeWakeObserver() override;

  private:
    LogindSleepMonitor monitor_;
};

} // namespace vantorel
