#pragma once

#include "app/history/DailyTotals.h"
#include "app/history/LogEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class TimeZone;

// The receiver's history: what `state.json` holds. A plain value; the controller owns one and
// hands copies to the store.
struct PersistedState {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maxLogEntries = 500;

    // As read; only new states start at `currentVersion`.
    std::int64_t version = currentVersion;
    // Newest first.
    std::vector<LogEntry> log;
    // The day of the most recently recorded entry; none until the first entry.
    std::optional<DailyTotals> totals;
    // The journal's entries this copy accounts for, whether still in `log` or cleared from it
    // since: at a start they are not replayed again. Written by the store at each save; none
    // in documents of older versions.
    std::optional<std::vector<Uuid>> journaled;
    // The marks of journal copies set aside unread before the log was last cleared: whatever
    // they hold was cleared with it, and does not come back to the log when they are read.
    // Written by the store at each save; none when there are none.
    std::optional<std::vector<std::string>> clearedJournalCopies;
    // Removed devices whose phone has been told, in the order added; none rather than empty.
    std::optional<std::vector<std::string>> removalsDelivered;

    // Puts `entry` first, keeps the newest `maxLogEntries`, and counts it in the totals of its
    // day in `timeZone`, starting them afresh when that day is not the stored one.
    void record(LogEntry entry, const TimeZone& timeZone);
    // Moves `deviceId` to the end of the list when `delivered`, else takes it out.
    void setRemovalDelivered(bool delivered, std::string_view deviceId);

    // Equal histories: `journaled` is the store's bookkeeping, not part of the history.
    friend bool operator==(const PersistedState& a, const PersistedState& b) {
        return a.version == b.version && a.log == b.log && a.totals == b.totals &&
               a.removalsDelivered == b.removalsDelivered;
    }
};

} // namespace vantorel
