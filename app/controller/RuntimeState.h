#pragma once

#include "app/output/OutputConfiguration.h"
#include "app/output/PipelineEnvironment.h"
#include "app/runtime/Locked.h"
#include "protocol/wire/WireTypes.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace vantorel {

// The values an output run reads, written on the GUI thread and read from output threads.
// Phones are told part of them, so every writer goes through update() and broadcasts when the
// phone-visible part changed.
class RuntimeState {
  public:
    struct Values {
        OutputConfiguration configuration;
        bool paused = false;
        bool accessibilityTrusted = false;
        std::optional<AckReason> receiverIssue;
        // Only while the welcome flow's test field wants our own windows typed into.
        bool selfTargetAllowed = false;

        // The part phones see: paused, mode, template has a quantity, trust, issue.
        std::array<std::string, 5> stateSignature() const;
        // The pipeline's view of these values.
        PipelineEnvironment::Values forPipeline() const;

        bool operator==(const Values&) const = default;
    };

    explicit RuntimeState(Values values) : values_(std::move(values)) {}
    RuntimeState(const RuntimeState&) = delete;
    RuntimeState& operator=(const RuntimeState&) = delete;

    Values snapshot() const { return values_.load(); }
    template <class F> decltype(auto) read(F&& access) const {
        return values_.withLock(std::forward<F>(access));
    }

    // Applies `change` under the lock; true when the signature differs afterwards. The lock
    // is released before this returns, so the caller may broadcast.
    bool update(const std::function<void(Values&)>& change);
    // update(), then `broadcast` outside the lock when the signature changed.
    void update(const std::function<void(Values&)>& change, const std::function<void()>& broadcast);

  private:
    Locked<Values> values_;
};

} // namespace vantorel
