#pragma once

#include "app/services/ActivityProviding.h"
#include "platform/linux/LogindInhibitLock.h"

#include <map>
#include <optional>
#include <string>

namespace vantorel {

// Activities as systemd-logind idle inhibitor locks. Only an activity that disables idle
// system sleep takes a lock: Linux has no weaker kind of activity, and blocking idle for the
// other kind would keep the computer awake against the user's setting. A lock that the bus or
// logind refuses is logged, and its token then does nothing.
class LogindActivityProvider : public ActivityProviding {
  public:
    // `busAddress` empty: the system bus.
    explicit LogindActivityProvider(std::string appName = "Vantorel", std::string busAddress = {});

    Token beginActivity(std::uint64_t options, const std::string& reason) override;
    void endActivity(Token token) override;

  private:
    std::string appName_;
    std::string busAddress_;
    Token nextToken_ = 1;
    std::map<Token, std::optional<LogindInhibitLock>> activities_;
};

} // namespace vantorel
