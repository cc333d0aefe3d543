#pragma once

#include "app/services/ActivityProviding.h"

#include <memory>
#include <optional>

namespace vantorel {

// Holds at most one activity while a phone is connected; GUI thread only.
class KeepAwake {
  public:
    static constexpr const char* reason = "Receiving scans from a paired iPhone";

    explicit KeepAwake(std::shared_ptr<ActivityProviding> provider);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    void update(bool active, bool preventSleep);

    bool isHoldingActivity() const { return token_.has_value(); }
    bool preventsSleep() const { return preventsSleep_; }

  private:
    std::shared_ptr<ActivityProviding> provider_;
    std::optional<ActivityProviding::Token> token_;
    bool preventsSleep_ = false;
};

} // namespace vantorel
