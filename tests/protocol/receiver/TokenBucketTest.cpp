/*
 * Checks a token bucket and the ping budget with times passed in by hand. A take first adds the
 * tokens earned since the last one, up to the capacity, and then removes one if a whole token is
 * there.
 */
#include "protocol/receiver/TokenBucket.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

const ContinuousClock::time_point origin = ContinuousClock::time_point(1000s);

TEST(TokenBucket, RefillsUpToCapacityAndTellsTheWait) {
    TokenBucket bucket{2, origin};
    EXPECT_TRUE(bucket.take(origin, 2, 5).allowed);
    EXPECT_TRUE(bucket.take(origin, 2, 5).allowed);
    const auto refused = bucket.take(origin + 100ms, 2, 5);
    EXPECT_FALSE(refused.allowed);
    // 0.5 tokens after 100 ms at 5 per second; the other half takes 0.1 s.
    EXPECT_NEAR(refused.retryAfter, 0.1, 1e-9);
    EXPECT_NEAR(bucket.tokens, 0.5, 1e-9);
    EXPECT_TRUE(bucket.take(origin + 200ms, 2, 5).allowed);
    // A long pause fills the bucket no further than its capacity.
    bucket.take(origin + 1h, 2, 5);
    EXPECT_NEAR(bucket.tokens, 1, 1e-9);
}

TEST(TokenBucket, RateOfZeroAlwaysAllowsAndLeavesTheBucketAlone) {
    // A negative rate is treated like zero: no limit.
    for (const double rate : {0.0, -1.0}) {
        TokenBucket bucket{0, origin};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(bucket.take(origin + 1s, 1, rate).allowed);
        }
        EXPECT_EQ(bucket.tokens, 0);
        EXPECT_EQ(bucket.updatedAt, origin);
    }
}

TEST(PingBudget, FivePingsAtOnceThenOneMorePerQuarterInterval) {
    PingBudget budget = PingBudget::forHeartbeat(10, origin);
    // A quarter of 10 s is 2.5 s for each ping, which is 0.4 per second.
    EXPECT_DOUBLE_EQ(budget.refillPerSecond, 0.4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(budget.take(origin)) << "ping " << i + 1;
    }
    EXPECT_FALSE(budget.take(origin));
    // 2.4 s earn 0.96 of a token, not enough for a ping. The refusal does not lose them: 0.1 s
    // later the token is whole.
    EXPECT_FALSE(budget.take(origin + 2400ms));
    EXPECT_TRUE(budget.take(origin + 2500ms));
    EXPECT_FALSE(budget.take(origin + 2500ms));
}

TEST(PingBudget, TinyOrInvalidIntervalsCountAsOneMillisecond) {
    // One millisecond gives 4 / 0.001 = 4000 per second. NaN must end up there too.
    for (const double interval : {0.0, -5.0, 0.0005, std::nan("")}) {
        EXPECT_DOUBLE_EQ(PingBudget::forHeartbeat(interval, origin).refillPerSecond, 4000.0) << interval;
    }
}

} // namespace
} // namespace vantorel
