#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// What the heads-up panel shows while it counts down before output.
struct CountdownNotice {
    std::int64_t seconds = 0; // 1 or 3
    std::string targetName{};
    std::string deviceName{};
    bool isBatch = false;

    bool operator==(const CountdownNotice&) const = default;
};

} // namespace vantorel
