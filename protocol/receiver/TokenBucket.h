#pragma once

#include "protocol/support/ContinuousClock.h"

namespace vantorel {

// A refilling bucket of fractional tokens. No locking: its owner serialises access.
struct TokenBucket {
    struct Outcome {
        bool allowed = true;
        // Refused: seconds until one token will be there.
        double retryAfter = 0;
    };

    double tokens = 0;
    ContinuousClock::time_point updatedAt{};

    // A rate of 0 or less allows every call and leaves the bucket as it is.
    Outcome take(ContinuousClock::time_point now, double capacity, double refillPerSecond);
};

// The pings a phone may send: 5 at once, then refillPerSecond on average.
struct PingBudget {
    static constexpr double capacity = 5.0;

    TokenBucket bucket;
    // 0 or less: unlimited.
    double refillPerSecond = 0;

    // Full, stamped now, refilling 4 pings per heartbeat interval (an interval below 1 ms counts
    // as 1 ms).
    static PingBudget forHeartbeat(double heartbeatInterval, ContinuousClock::time_point now);

    bool take(ContinuousClock::time_point now) { return bucket.take(now, capacity, refillPerSecond).allowed; }
};

} // namespace vantorel
