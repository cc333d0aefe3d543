#pragma once

#include "core/base/TimeZone.h"
#include "protocol/support/ContinuousClock.h"

namespace vantorel {

// The controller's times: wall-clock dates for the log, the local zone for day keys, and the
// continuous clock for batch runs. Injected so a test can cross midnight.
class ControllerClock {
  public:
    virtual ~ControllerClock() = default;

    // Seconds since 1970.
    virtual double now() const = 0;
    virtual ContinuousClock::time_point continuousNow() const = 0;
    // The user's zone now (it may change while the app runs).
    virtual TimeZone timeZone() const = 0;
};

class SystemControllerClock final : public ControllerClock {
  public:
    double now() const override;
    ContinuousClock::time_point continuousNow() const override { return ContinuousClock::now(); }
    TimeZone timeZone() const override { return TimeZone::current(); }
};

} // namespace vantorel
