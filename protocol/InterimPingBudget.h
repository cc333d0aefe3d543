/*
 * Limits a rate of pings with a token bucket, driven by a monotonic clock that keeps counting
 * while the device sleeps. A budget starts full; take() first credits the time since the previous
 * call, then spends one token or refuses.
 */
#pragma once

// Stand-in for the receiver's rate primitives until they are shared; same names and meaning.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantorel {

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
    static duration seconds(double seconds) noexcept {
        if (std::isnan(seconds)) {
            seconds = 0;
        }
        // 1e9 seconds is 1e18 nanoseconds, which fits the 64-bit count; a much larger double could
        // not be converted.
        seconds = std::clamp(seconds, -1e9, 1e9);
        return std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds));
    }
    static double toSeconds(duration d) noexcept { return std::chrono::duration<double>(d).count(); }
};

inline double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct TokenBucket {
    double tokens = 0;
    ContinuousClock::time_point updatedAt{};
};

struct PingBudget {
    static constexpr double capacity = 5.0;

    TokenBucket bucket;
    double refillPerSecond = 0;

    static PingBudget forHeartbeat(double heartbeatInterval, ContinuousClock::time_point now) {
        // An interval of 10 s refills 0.4 tokens a second: five pings at once, then one every 2.5
        // s. The floor keeps a zero interval from dividing by zero.
        return PingBudget{TokenBucket{capacity, now}, 4.0 / std::max(0.001, heartbeatInterval)};
    }

    bool take(ContinuousClock::time_point now) {
        // A rate of zero, the default, means no limit.
        if (refillPerSecond <= 0) {
            return true;
        }
        const double elapsed = ContinuousClock::toSeconds(now - bucket.updatedAt);
        bucket.tokens = std::min(capacity, bucket.tokens + elapsed * refillPerSecond);
        bucket.updatedAt = now;
        if (bucket.tokens >= 1) {
            bucket.tokens -= 1;
            return true;
        }
        return false;
    }
};

} // namespace vantorel
