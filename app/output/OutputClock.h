#pragma once

#include <chrono>
#include <stop_token>

namespace vantorel {

// The monotonic clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME): the burst
// window must see a suspended laptop as a long gap.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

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
