#pragma once

#include "protocol/support/ContinuousClock.h"

#include <chrono>
#include <stop_token>

namespace vantorel {

// Time as an output run sees it. Injected so tests can run every wait on a manual clock.
class OutputClock {
  public:
    using Instant = ContinuousClock::time_point;

    virtual ~OutputClock() = default;

    virtual Instant now() const = 0;
    // Waits `duration`; returns early once `stop` is requested. Callable from any thread.
    virtual void sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// The live clock: ContinuousClock and real, stop-aware sleeps.
class ContinuousOutputClock final : public OutputClock {
  public:
    Instant now() const override { return ContinuousClock::now(); }
    void sleep(std::chrono::milliseconds duration, std::stop_token stop) override;
};

} // namespace vantorel
