/*
 * Turns a time into the key of its day.
 */
#include "app/history/DailyTotals.h"

#include "core/base/TimeZone.h"

namespace vantorel {

// `dateTimeText` applies the zone, so one `date` can give different days.
std::string DailyTotals::dayKey(double date, const TimeZone& timeZone) {
    return dateTimeText(date, timeZone).date;
}

} // namespace vantorel
