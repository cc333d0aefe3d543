#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// Process activities that keep the system from treating the app as idle.
class ActivityProviding {
  public:
    using Token = std::uint64_t;

    // A user-initiated activity that still lets the system sleep when idle.
    static constexpr std::uint64_t userInitiatedAllowingIdleSystemSleep = 0x00EFFFFF;
    static constexpr std::uint64_t idleSystemSleepDisabled = 0x00100000;
    static constexpr std::uint64_t userInitiated = 0x00FFFFFF;

    virtual ~ActivityProviding() = default;
    virtual Token beginActivity(std::uint64_t options, const std::string& reason) = 0;
    virtual void endActivity(Token token) = 0;
};

} // namespace vantorel
