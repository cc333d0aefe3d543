#pragma once

#include <chrono>
#include <functional>

namespace vantorel {

// The monotonic clock that keeps running while the machine sleeps (CLOCK_BOOTTIME): rate
// windows, token buckets, ping budgets and the output's burst window measure on it, so a
// suspended laptop counts as a long gap.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;

    // Seconds as a duration of this clock; NaN counts as 0 and the value is kept far from
    // overflowing.
    static duration seconds(double seconds) noexcept;
    // A duration in seconds, with its fractions.
    static double toSeconds(duration duration) noexcept;
};

// Seconds since 1970 on the wall clock: only the pairing offer's expiry and the dates of a new
// pairing read it.
double wallClockNow();

// The clocks the receiver reads; tests replace them.
struct ReceiverClocks {
    std::function<ContinuousClock::time_point()> continuous = ContinuousClock::now;
    std::function<double()> wall = wallClockNow;
};

} // namespace vantorel
