#include "app/history/LogEntry.h"

#include <cmath>

namespace vantorel {

double LogEntry::wholeMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return seconds;
    }
    // A value already on a millisecond may sit a hair below it after scaling; flooring that
    // would lose a whole millisecond on every round trip.
    const double scaled = seconds * 1000.0;
    const double nearest = std::round(scaled);
    const double whole = std::abs(scaled - nearest) < 1e-3 ? nearest : std::floor(scaled);
    // The double nearest to the millisecond: the one reading its three-digit text gives.
    return whole / 1000.0;
}

} // namespace vantorel
