#pragma once

#include "app/controller/DesktopInspecting.h"
#include "platform/wayland/AccessibleFrontmostTracker.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/SecureInputProbe.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vantorel {

// The desktop as a Wayland session tells it. Apps on the X server (this app among them) are
// known as on X11; the compositor keeps the focus of its own clients to itself, so the app in
// front otherwise comes from the accessibility bus, and may stay unknown.
class WaylandDesktop final : public DesktopInspecting {
  public:
    // `accessibleFrontmost` follows the accessibility bus's app in front; `trusted` answers
    // whether the portal's keyboard is granted now; `popupTakesKeyboard` whether a popup of
    // this app (on Xwayland) holds the keyboard or is about to.
    WaylandDesktop(std::shared_ptr<x11::FrontmostTracker> xFrontmost,
                   std::shared_ptr<x11::SecureInputProbe> secureInput,
                   std::shared_ptr<wayland::AccessibleFrontmostTracker> accessibleFrontmost,
                   std::function<bool()> trusted, std::function<bool()> popupTakesKeyboard = {});
    // Whether the X server names the app in front: only then can a popup of this app take the
    // keys sent to it.
    bool frontOnX() const { return front().onX; }

    std::optional<AppIdentity> frontmostApplication() const override;
    std::optional<std::int32_t> focusedApplicationPID() const override;
    std::optional<AppIdentity> application(std::int32_t pid) const override;
    bool accessibilityTrusted() const override { return trusted_ && trusted_(); }
    bool secureInputActive() const override;
    bool ownWindowHoldsKeyboard() const override;
    bool frontmostMayBeUnknown() const override { return true; }
    bool frontmostSettling() const override;
    std::optional<std::chrono::milliseconds> unnamedFrontmostAge() const override;

    // How long after a change in front a name may still come.
    static constexpr std::chrono::milliseconds frontmostSettleTime{500};
    // The compositor tells the X server a moment late (0.1 to 0.2 s here) that a native window
    // took the keyboard from one of its windows: for up to this long after the accessibility
    // bus named the new app, the X server's older answer does not count against it.
    static constexpr std::chrono::milliseconds xCatchUpTime{1000};

  private:
    // The app in front as the two servers tell it; while they disagree, none.
    struct Front {
        std::optional<x11::AppIdentity> app;
        bool onX = false;      // the X server names it
        bool disputed = false; // the bus named another app after the X server last changed
    };
    Front front() const;

    std::shared_ptr<x11::FrontmostTracker> xFrontmost_;
    std::shared_ptr<x11::SecureInputProbe> secureInput_;
    std::shared_ptr<wayland::AccessibleFrontmostTracker> accessibleFrontmost_;
    std::function<bool()> trusted_;
    std::function<bool()> popupTakesKeyboard_;
};

} // namespace vantorel
