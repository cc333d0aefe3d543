/*
 * Settles buckets on demand, with no timer: each take credits the time since the last one, then
 * spends a token or refuses.
 */
#include "protocol/receiver/TokenBucket.h"

#include <algorithm>

namespace vantorel {

TokenBucket::Outcome TokenBucket::take(ContinuousClock::time_point now, double capacity,
                                       double refillPerSecond) {
    if (!(refillPerSecond > 0)) {
        return {};
    }
    const double elapsed = ContinuousClock::toSeconds(now - updatedAt);
    tokens = std::min(capacity, tokens + elapsed * refillPerSecond);
    updatedAt = now;
    if (tokens >= 1) {
        tokens -= 1;
        return {};
    }
    // With 0.75 tokens and 2 per second, the wait is 0.25 / 2 = 0.125 s. The credited part is
    // kept.
    return {false, (1 - tokens) / refillPerSecond};
}

PingBudget PingBudget::forHeartbeat(double heartbeatInterval, ContinuousClock::time_point now) {
    // NaN is not above 0.001 either.
    const double interval = heartbeatInterval > 0.001 ? heartbeatInterval : 0.001;
    return PingBudget{TokenBucket{capacity, now}, 4.0 / interval};
}

} // namespace vantorel
