/*
 * Reads one clock for measuring intervals and another for dates, and converts between durations
 * and seconds held as doubles.
 */
#include "protocol/support/ContinuousClock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vantorel {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec now{};
    // CLOCK_BOOTTIME goes on counting while the machine is suspended and ignores changes to the
    // wall clock.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

ContinuousClock::duration ContinuousClock::seconds(double seconds) noexcept {
    // Comparisons with NaN are false, so the clamp below would let it through.
    if (std::isnan(seconds)) {
        seconds = 0;
    }
    // About 31 years either way: beyond any window, far from overflowing.
    seconds = std::clamp(seconds, -1e9, 1e9);
    return std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds));
}

double ContinuousClock::toSeconds(duration duration) noexcept {
    return std::chrono::duration<double>(duration).count();
}

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace vantorel
