#pragma once

#include "app/output/AppIdentity.h"
#include "app/output/OutputConfiguration.h"
#include "protocol/wire/ByteEncoding.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantorel {

// What the pipeline reads of the rest of the app. Every call is synchronous, cheap and safe
// from the output thread; each takes only its own lock.
class PipelineEnvironment {
  public:
    // The runtime values a run works with, read together under the runtime's lock.
    struct Values {
        OutputConfiguration configuration;
        bool paused = false;
        bool selfTargetAllowed = false;
    };

    virtual ~PipelineEnvironment() = default;

    virtual Values runtimeValues() const = 0;
    // The current pause flag, read again at every check.
    virtual bool paused() const = 0;
    virtual bool selfTargetAllowed() const = 0;
    // True only for a stored device with this key that is enabled and not removed.
    virtual bool checkDevice(const Bytes& publicKey) const = 0;
    // The frontmost app as the tracker last saw it.
    virtual std::optional<AppIdentity> frontmostApplication() const = 0;
    // Whether no frontmost app means that the desktop does not say which it is (some Wayland
    // desktops), rather than that none is in front.
    virtual bool frontmostMayBeUnknown() const { return false; }
    // Whether the app in front changed a moment ago, or is still being checked, and the desktop
    // may name the new one any moment now.
    virtual bool frontmostSettling() const { return false; }
    // How long ago the app in front last changed, while the desktop names none there; none when
    // it names one or cannot tell.
    virtual std::optional<std::chrono::milliseconds> unnamedFrontmostAge() const { return std::nullopt; }
    // The process that owns the keyboard focus; none when unknown.
    virtual std::optional<std::int32_t> focusedApplicationPID() const = 0;
    virtual std::optional<AppIdentity> application(std::int32_t pid) const = 0;
    // Whether synthetic input can reach other apps at all in this session.
    virtual bool accessibilityTrusted() const = 0;
    // Whether a password prompt or another client has the keyboard to itself.
    virtual bool secureInputActive() const = 0;
    // Whether a window of this app (an open menu or panel) has the keyboard to itself, so keys
    // typed now reach this app whatever is in front.
    virtual bool ownWindowHoldsKeyboard() const { return false; }
    virtual std::int32_t ownProcessID() const = 0;
};

} // namespace vantorel
