#pragma once

#include "protocol/support/ContinuousClock.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantorel {

// Failures per source inside a window that opens with the source's first failure. No locking:
// its owner serialises access.
struct SourceThrottle {
    struct Window {
        ContinuousClock::time_point start{};
        std::int64_t failures = 0;
    };

    // Above this many tracked sources, recording first drops the windows that have run out.
    static constexpr std::size_t pruneThreshold = 1024;

    std::unordered_map<std::string, Window> windows;

    void recordFailure(const std::string& source, ContinuousClock::time_point now,
                       ContinuousClock::duration window);
    // The source's open window holds at least `limit` failures.
    bool isThrottled(const std::string& source, ContinuousClock::time_point now,
                     ContinuousClock::duration window, std::int64_t limit) const;
};

} // namespace vantorel
