#pragma once

#include "app/controller/DesktopInspecting.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/SecureInputProbe.h"

#include <functional>
#include <memory>

namespace vantorel {

// The desktop as a Wayland session tells it. Apps on the X server (this app among them) are
// known as on X11; the compositor keeps the focus of its own clients to itself, so the app in
// front otherwise comes from the accessibility bus, and may stay unknown.
class WaylandDesktop final : public DesktopInspecting {
  public:
    // `accessibleFrontmost` answers the accessibility bus's app in front, none when unknown;
    // `trusted` whether the portal's keyboard is granted now.
    WaylandDesktop(std::shared_ptr<x11::FrontmostTracker> xFrontmost,
                   std::shared_ptr<x11::SecureInputProbe> secureInput,
                   std::function<std::optional<AppIdentity>()> accessibleFrontmost,
                   std::function<bool()> trusted);

    std::optional<AppIdentity> frontmostApplication() const override;
    std::optional<std::int32_t> focusedApplicationPID() const override;
    std::optional<AppIdentity> application(std::int32_t pid) const override;
    bool accessibilityTrusted() const override { return trusted_ && trusted_(); }
    bool secureInputActive() const override { return secureInput_->isSecureInputActive(); }
    bool frontmostMayBeUnknown() const override { return true; }

    void setAccessibleFrontmost(std::function<std::optional<AppIdentity>()> frontmost) {
        accessibleFrontmost_ = std::move(frontmost);
    }

  private:
    std::shared_ptr<x11::FrontmostTracker> xFrontmost_;
    std::shared_ptr<x11::SecureInputProbe> secureInput_;
    std::function<std::optional<AppIdentity>()> accessibleFrontmost_;
    std::function<bool()> trusted_;
};

} // namespace vantorel
