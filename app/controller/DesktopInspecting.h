#pragma once

#include "app/output/AppIdentity.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantorel {

// What the desktop says about the apps and the keyboard, live at every call. Callable from any
// thread.
class DesktopInspecting {
  public:
    virtual ~DesktopInspecting() = default;

    // The frontmost app as the tracker last saw it.
    virtual std::optional<AppIdentity> frontmostApplication() const = 0;
    virtual std::optional<std::int32_t> focusedApplicationPID() const = 0;
    virtual std::optional<AppIdentity> application(std::int32_t pid) const = 0;
    virtual bool accessibilityTrusted() const = 0;
    // Another client or a password field has the keyboard; a grab of this app's own is not that.
    virtual bool secureInputActive() const = 0;
    // A window of this app (an open menu or panel) has the keyboard to itself.
    virtual bool ownWindowHoldsKeyboard() const { return false; }
    // Whether "no frontmost app" means "cannot be known here" rather than "none".
    virtual bool frontmostMayBeUnknown() const { return false; }
    // Whether the app in front changed a moment ago, or is still being checked, and its name
    // may still be on the way.
    virtual bool frontmostSettling() const { return false; }
    // How long ago the app in front last changed, while the desktop names none there; none when
    // it names one or cannot tell.
    virtual std::optional<std::chrono::milliseconds> unnamedFrontmostAge() const { return std::nullopt; }
};

} // namespace vantorel
