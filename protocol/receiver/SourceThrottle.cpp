/*
 * Counts failures per source in a window that starts with the first one. recordFailure opens,
 * restarts and fills windows, while isThrottled only reads them. A window that has run out
 * therefore stops counting even while its entry is still stored.
 */
#include "protocol/receiver/SourceThrottle.h"

#include <iterator>

namespace vantorel {
namespace {

bool isOpen(const SourceThrottle::Window& window, ContinuousClock::time_point now,
            ContinuousClock::duration length) {
    return now - window.start < length;
}

} // namespace

void SourceThrottle::recordFailure(const std::string& source, ContinuousClock::time_point now,
                                   ContinuousClock::duration window) {
    if (windows.size() > pruneThreshold) {
        std::erase_if(windows, [&](const auto& entry) { return !isOpen(entry.second, now, window); });
    }
    // An open window keeps its start, so later failures do not extend it; a run-out one starts
    // afresh and counts this failure as 1.
    auto [entry, inserted] = windows.try_emplace(source, Window{now, 0});
    if (!inserted && !isOpen(entry->second, now, window)) {
        entry->second = Window{now, 0};
    }
    entry->second.failures += 1;
}

bool SourceThrottle::isThrottled(const std::string& source, ContinuousClock::time_point now,
                                 ContinuousClock::duration window, std::int64_t limit) const {
    const auto entry = windows.find(source);
    return entry != windows.end() && isOpen(entry->second, now, window) && entry->second.failures >= limit;
}

} // namespace vantorel
