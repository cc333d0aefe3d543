/*
 * Keys a day by its date text in the given zone.
 */
#include "app/controller/DailyTotals.h"

#include "core/base/TimeZone.h"

namespace vantorel {

std::string DailyTotals::dayKey(double date, const TimeZone& timeZone) {
    return dateTimeText(date, timeZone).date;
}

} // namespace vantorel
