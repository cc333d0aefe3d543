#include "app/ui/kit/CountdownText.h"

#include <cmath>
#include <cstdint>

namespace vantorel {
namespace {

// The largest whole number a double holds exactly; rounding up beyond it means nothing, and
// converting a larger value to an integer would be undefined.
constexpr double largestWholeSeconds = 9'007'199'254'740'992.0;

} // namespace

QString countdownText(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) {
        seconds = 0;
    }
    if (seconds > largestWholeSeconds) {
        seconds = largestWholeSeconds;
    }
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vantorel
