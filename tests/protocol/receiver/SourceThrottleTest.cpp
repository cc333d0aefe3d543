/*
 * Checks how failures are counted per source in windows of time, and when a source counts as
 * throttled. A window starts with the first failure and is replaced by the first failure after it
 * has run out. Times are passed in as offsets from a fixed origin, so no test has to wait.
 */
#include "protocol/receiver/SourceThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

const ContinuousClock::time_point origin = ContinuousClock::time_point(1000s);

TEST(SourceThrottle, CountsFailuresInsideTheWindowAndRestartsAfterIt) {
    SourceThrottle throttle;
    throttle.recordFailure("10.0.0.1", origin, 60s);
    throttle.recordFailure("10.0.0.1", origin + 30s, 60s);
    EXPECT_EQ(throttle.windows.at("10.0.0.1").failures, 2);
    EXPECT_EQ(throttle.windows.at("10.0.0.1").start, origin);
    // Exactly 60 s after the start is already outside the window, so the count begins again at 1.
    throttle.recordFailure("10.0.0.1", origin + 60s, 60s);
    EXPECT_EQ(throttle.windows.at("10.0.0.1").failures, 1);
    EXPECT_EQ(throttle.windows.at("10.0.0.1").start, origin + 60s);
}

TEST(SourceThrottle, ThrottledFromTheLimitUntilTheWindowRunsOut) {
    SourceThrottle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.recordFailure("a", origin + std::chrono::seconds(i), 60s);
    }
    EXPECT_FALSE(throttle.isThrottled("a", origin + 10s, 60s, 5));
    throttle.recordFailure("a", origin + 10s, 60s);
    EXPECT_TRUE(throttle.isThrottled("a", origin + 10s, 60s, 5));
    // The window is measured from the first failure at origin, not from the last one at 10 s.
    EXPECT_TRUE(throttle.isThrottled("a", origin + 59999ms, 60s, 5));
    EXPECT_FALSE(throttle.isThrottled("a", origin + 60s, 60s, 5));
    EXPECT_FALSE(throttle.isThrottled("b", origin + 10s, 60s, 1));
    // A run-out window is not removed by asking.
    EXPECT_TRUE(throttle.windows.contains("a"));
}

TEST(SourceThrottle, PrunesOnlyRunOutWindowsOnceManySourcesAreTracked) {
    SourceThrottle throttle;
    // The bound is inclusive and makes 1025 sources; "recent" is number 1026.
    for (int i = 0; i <= 1024; ++i) {
        throttle.recordFailure("old" + std::to_string(i), origin, 60s);
    }
    throttle.recordFailure("recent", origin + 30s, 60s);
    ASSERT_EQ(throttle.windows.size(), 1026u);
    // At 61 s the old windows have run out, while "recent" is only 31 s old and stays.
    throttle.recordFailure("new", origin + 61s, 60s);
    EXPECT_EQ(throttle.windows.size(), 2u);
    EXPECT_TRUE(throttle.windows.contains("recent"));
    EXPECT_TRUE(throttle.windows.contains("new"));
}

} // namespace
} // namespace vantorel
