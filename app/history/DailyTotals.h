#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

class TimeZone;

// The counters of one calendar day.
struct DailyTotals {
    // "2026-03-05", as made by `dayKey`.
    std::string day;
    // Entries typed, duplicates included.
    std::int64_t typed = 0;
    // Entries logged only.
    std::int64_t notTyped = 0;
    std::int64_t rejected = 0;

    // The Gregorian day of `date` (seconds since 1970) in `timeZone` as "%04d-%02d-%02d";
    // "0000-00-00" for a date the calendar cannot place.
    static std::string dayKey(double date, const TimeZone& timeZone);

    friend bool operator==(const DailyTotals&, const DailyTotals&) = default;
};

} // namespace vantorel
