#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace vantorel {

// The zone in which local dates and times are written: an IANA zone (summer time included)
// or a fixed offset. Copies share one ICU zone; building one is slow, so make it once and
// keep it rather than per scan.
class TimeZone {
  public:
    // UTC.
    TimeZone();

    static TimeZone utc();
    // Seconds east of UTC, at most 18 hours either way.
    static TimeZone fixedOffset(std::int32_t secondsFromUTC);
    // An IANA identifier such as "Europe/Vienna"; none when ICU does not know it.
    static std::optional<TimeZone> named(std::string_view identifier);
    // The system's zone now (TZ, else /etc/localtime).
    static TimeZone current();

    // Seconds east of UTC at `date` (seconds since 1970).
    std::int32_t offsetSeconds(double date) const;

  private:
    explicit TimeZone(std::shared_ptr<const icu::TimeZone> zone);

    std::shared_ptr<const icu::TimeZone> zone_;
    std::int32_t fixedOffset_ = 0;
};

struct DateTimeText {
    std::string date; // 2025-05-01
    std::string time; // 13:45:07
};

// The local date and time of `date` (seconds since 1970) in the proleptic Gregorian calendar
// of `timeZone`, fractions cut off. A date outside the years 1 to 32767 (or not finite) has
// no components and gives "0000-00-00" and "00:00:00".
DateTimeText dateTimeText(double date, const TimeZone& timeZone);

} // namespace vantorel
