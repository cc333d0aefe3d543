#pragma once

#include "app/controller/DesktopInspecting.h"
#include "app/controller/RuntimeState.h"
#include "app/output/PipelineEnvironment.h"
#include "protocol/pairing/TrustedDevice.h"

#include <functional>
#include <optional>
#include <span>

namespace vantorel {

// The app as the output pipeline sees it: the runtime values, the paired devices and the
// desktop. Owns none of them.
class LiveEnvironment final : public PipelineEnvironment {
  public:
    // The stored record of a device by its public key, read under the store's own lock.
    using DeviceLookup = std::function<std::optional<TrustedDevice>(std::span<const std::uint8_t> publicKey)>;

    LiveEnvironment(const RuntimeState& runtime, DeviceLookup devices, const DesktopInspecting& desktop)
        : runtime_(runtime), devices_(std::move(devices)), desktop_(desktop) {}

    Values runtimeValues() const override;
    bool paused() const override;
    bool selfTargetAllowed() const override;
    bool checkDevice(const Bytes& publicKey) const override;
    std::optional<AppIdentity> frontmostApplication() const override {
        return desktop_.frontmostApplication();
    }
    bool frontmostMayBeUnknown() const override { return desktop_.frontmostMayBeUnknown(); }
    bool frontmostSettling() const override { return desktop_.frontmostSettling(); }
    std::optional<std::chrono::milliseconds> unnamedFrontmostAge() const override {
        return desktop_.unnamedFrontmostAge();
    }
    std::optional<std::int32_t> focusedApplicationPID() const override {
        return desktop_.focusedApplicationPID();
    }
    std::optional<AppIdentity> application(std::int32_t pid) const override {
        return desktop_.application(pid);
    }
    // Asked live: the stored flag may lag behind the session.
    bool accessibilityTrusted() const override { return desktop_.accessibilityTrusted(); }
    bool secureInputActive() const override { return desktop_.secureInputActive(); }
    bool ownWindowHoldsKeyboard() const override { return desktop_.ownWindowHoldsKeyboard(); }
    std::int32_t ownProcessID() const override;

  private:
    const RuntimeState& runtime_;
    DeviceLookup devices_;
    const DesktopInspecting& desktop_;
};

} // namespace vantorel
