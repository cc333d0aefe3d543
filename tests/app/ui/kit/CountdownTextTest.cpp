/*
 * Checks the text of a countdown made from its seconds: rounded up, split into minutes and
 * seconds, and held to a printable range for values such as negatives, infinities and NaN.
 */
#include "app/ui/kit/CountdownText.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel {
namespace {

TEST(CountdownTextTest, RoundsUpToWholeSecondsAsMinutesAndSeconds) {
    // 59.01 becomes 60 before it is split, so it reads 1:00 and not 0:60. Hours are not split off:
    // 3600 gives 60:00.
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0, "0:00"},
        {0.2, "0:01"},
        {0.999, "0:01"},
        {1, "0:01"},
        {59, "0:59"},
        {59.01, "1:00"},
        {60, "1:00"},
        {61, "1:01"},
        {300, "5:00"},
        {3600, "60:00"},
        {5999.5, "100:00"},
        // Past 32 bits of seconds the minutes stay right.
        {3'000'000'000.0, "50000000:00"},
    };
    for (const auto& [seconds, shown] : cases) {
        EXPECT_EQ(countdownText(seconds).toStdString(), shown) << seconds;
    }
}

TEST(CountdownTextTest, TimesThatCannotBeShownReadAsNoneOrTheCap) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The cap is 9007199254740992 seconds: 150119987579016 full minutes and 32 seconds over.
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {-0.5, "0:00"},
        {-1e300, "0:00"},
        {-infinity, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        // 2^53 seconds: the largest count a double holds exactly.
        {1e300, "150119987579016:32"},
        {infinity, "150119987579016:32"},
        {std::numeric_limits<double>::max(), "150119987579016:32"},
    };
    for (const auto& [seconds, shown] : cases) {
        EXPECT_EQ(countdownText(seconds).toStdString(), shown) << seconds;
    }
}

} // namespace
} // namespace vantorel
