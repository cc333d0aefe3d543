#pragma once

#include <algorithm>
#include <cstdint>

namespace vantorel::quantity {

// Quantities and expected quantities never pass this.
inline constexpr std::int64_t maximum = 99999;

// Stored numbers come from files, so any sum of them may be near the 64-bit limit: sums
// stop there instead of wrapping.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

constexpr std::int64_t capped(std::int64_t value) {
    return std::min(value, maximum);
}

constexpr std::int64_t clamped(std::int64_t value, std::int64_t lowest) {
    return std::clamp(value, lowest, maximum);
}

} // namespace vantorel::quantity
