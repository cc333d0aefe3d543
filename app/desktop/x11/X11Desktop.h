#pragma once

#include "app/controller/DesktopInspecting.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/SecureInputProbe.h"

#include <functional>
#include <memory>

namespace vantorel {

// The desktop as the X server tells it.
class X11Desktop final : public DesktopInspecting {
  public:
    // `trusted` answers whether synthetic input reaches other apps, live; `popupTakesKeyboard`
    // whether a popup of this app holds the keyboard or is about to.
    X11Desktop(std::shared_ptr<x11::FrontmostTracker> tracker,
               std::shared_ptr<x11::SecureInputProbe> secureInput, std::function<bool()> trusted,
               std::function<bool()> popupTakesKeyboard = {});

    std::optional<AppIdentity> frontmostApplication() const override;
    std::optional<std::int32_t> focusedApplicationPID() const override;
    std::optional<AppIdentity> application(std::int32_t pid) const override;
    bool accessibilityTrusted() const override { return trusted_ && trusted_(); }
    bool secureInputActive() const override { return secureInput_->isSecureInputActive(); }
    bool ownWindowHoldsKeyboard() const override {
        // Tested only while a window of this app grabs: each test costs the typing a round trip.
        return (popupTakesKeyboard_ && popupTakesKeyboard_()) ||
               (secureInput_->ownWindowGrabs() &&
                secureInput_->holder() == x11::SecureInputProbe::Holder::thisApp);
    }

    // The X11 record in the pipeline's terms: the main id first, the others beside it.
    static AppIdentity identity(const x11::AppIdentity& app);

  private:
    std::shared_ptr<x11::FrontmostTracker> tracker_;
    std::shared_ptr<x11::SecureInputProbe> secureInput_;
    std::function<bool()> trusted_;
    std::function<bool()> popupTakesKeyboard_;
};

} // namespace vantorel
