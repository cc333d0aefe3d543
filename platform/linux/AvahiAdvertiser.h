#pragma once

#include "protocol/receiver/ServiceAdvertiser.h"

namespace vantorel {

// Publishes through the Avahi daemon. Each publication has its own client on a thread of its
// own: it waits for a daemon that is not running yet, registers again when the daemon restarts,
// and on a name collision takes Avahi's alternative name ("Name #2"). Every failure is reported
// (the daemon is missing or went away, the entry group failed); a publication keeps trying for
// as long as it lives, except when the system bus itself cannot be reached.
class AvahiAdvertiser final : public ServiceAdvertiser {
  public:
    std::unique_ptr<Registration> publish(Service service, FailureHandler onFailure) override;
};

} // namespace vantorel
