/*
 * Updates the history in memory: a recorded scan enters the capped log and its day's counts
 * together, while removal notices keep their own list.
 */
#include "app/history/PersistedState.h"

#include <algorithm>
#include <utility>

namespace vantorel {

void PersistedState::record(LogEntry entry, const TimeZone& timeZone) {
    const double date = entry.date;
    const AckResult result = entry.result;
    if (log.size() >= maxLogEntries) {
        // Cut before the insert: a log of 500 drops its oldest entry to 499, then ends at 500
        // again.
        log.resize(maxLogEntries - 1);
    }
    log.insert(log.begin(), std::move(entry));

    std::string day = DailyTotals::dayKey(date, timeZone);
    if (!totals || totals->day != day) {
        // Any different day, even an earlier one, discards the stored counts.
        totals = DailyTotals{std::move(day), 0, 0, 0};
    }
    switch (result) {
    case AckResult::typed:
    case AckResult::duplicate:
        ++totals->typed;
        break;
    case AckResult::logged:
        ++totals->notTyped;
        break;
    case AckResult::rejected:
        ++totals->rejected;
        break;
    }
}

void PersistedState::setRemovalDelivered(bool delivered, std::string_view deviceId) {
    std::vector<std::string> list = removalsDelivered.value_or(std::vector<std::string>{});
    std::erase(list, deviceId);
    if (delivered) {
        list.emplace_back(deviceId);
    }
    if (list.empty()) {
        // An empty list and none would compare unequal in `operator==`.
        removalsDelivered.reset();
    } else {
        removalsDelivered = std::move(list);
    }
}

} // namespace vantorel
