/*
 * Finds a zone's offset at an instant and writes the local date and time as padded text. A
 * TimeZone holds either an ICU zone or, when zone_ is empty, a fixed offset, and offsetSeconds
 * chooses by that pointer. dateTimeText adds this offset to the whole seconds and lets std::chrono
 * split the sum into calendar fields.
 */
#include "core/base/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace vantorel {
namespace {

constexpr std::int32_t maxFixedOffset = 18 * 3600;

// Pads but never cuts: 7 at width 2 gives "07", while the year 12025 at width 4 keeps its five
// digits.
void appendPadded(std::string& out, long long value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
}

} // namespace

// An empty zone_ with offset 0 is UTC.
TimeZone::TimeZone() = default;

TimeZone::TimeZone(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {}

TimeZone TimeZone::utc() {
    return TimeZone();
}

TimeZone TimeZone::fixedOffset(std::int32_t secondsFromUTC) {
    if (secondsFromUTC < -maxFixedOffset || secondsFromUTC > maxFixedOffset) {
        throw std::invalid_argument("time zone offset beyond 18 hours");
    }
    TimeZone zone;
    zone.fixedOffset_ = secondsFromUTC;
    return zone;
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())));
    // createTimeZone hands over ownership, which the shared pointer takes.
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString resolved;
    // ICU answers an unknown identifier with the "Etc/Unknown" zone rather than failing.
    if (!zone || zone->getID(resolved) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        return std::nullopt;
    }
    return TimeZone(std::move(zone));
}

TimeZone TimeZone::current() {
    return TimeZone(std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createDefault()));
}

std::int32_t TimeZone::offsetSeconds(double date) const {
    if (!zone_) {
        return fixedOffset_;
    }
    std::int32_t raw = zone_->getRawOffset();
    std::int32_t daylight = 0;
    // A date that is not finite gets the zone's standard offset, without summer time.
    if (std::isfinite(date)) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts in milliseconds, and `false` says the date is in UTC, not local time. Vienna
        // in summer gives 3600000 for each part, so 7200 seconds in all.
        zone_->getOffset(date * 1000.0, false, raw, daylight, status);
        if (U_FAILURE(status)) {
            raw = zone_->getRawOffset();
            daylight = 0;
        }
    }
    return (raw + daylight) / 1000;
}

DateTimeText dateTimeText(double date, const TimeZone& timeZone) {
    using namespace std::chrono;
    constexpr std::int64_t first = sys_seconds(sys_days(year(1) / January / 1)).time_since_epoch().count();
    // 86399 moves from the start of the last day to its 23:59:59.
    constexpr std::int64_t last =
        sys_seconds(sys_days(year::max() / December / 31)).time_since_epoch().count() + 86399;
    // Checked in double first: converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(date) || date < static_cast<double>(first) - 86400.0 ||
        date > static_cast<double>(last) + 86400.0) {
        // The day of slack on each side lets through an instant just outside the range in UTC that
        // the offset may bring inside; the exact check below works on local seconds.
        return {"0000-00-00", "00:00:00"};
    }
    // Floor, not truncation: -0.5 becomes -1 and shows 23:59:59 on 1969-12-31, where truncation
    // would show midnight of 1970-01-01.
    std::int64_t local = static_cast<std::int64_t>(std::floor(date)) + timeZone.offsetSeconds(date);
    if (local < first || local > last) {
        return {"0000-00-00", "00:00:00"};
    }
    sys_seconds instant{seconds(local)};
    // Rounding down to the day keeps the time of day between 0 and 86399 before 1970 too.
    sys_days day = floor<days>(instant);
    year_month_day ymd(day);
    hh_mm_ss<seconds> clock(instant - day);

    DateTimeText text;
    text.date.reserve(10);
    appendPadded(text.date, static_cast<int>(ymd.year()), 4);
    text.date += '-';
    appendPadded(text.date, static_cast<unsigned>(ymd.month()), 2);
    text.date += '-';
    appendPadded(text.date, static_cast<unsigned>(ymd.day()), 2);
    text.time.reserve(8);
    appendPadded(text.time, clock.hours().count(), 2);
    text.time += ':';
    appendPadded(text.time, clock.minutes().count(), 2);
    text.time += ':';
    appendPadded(text.time, clock.seconds().count(), 2);
    return text;
}

} // namespace vantorel
