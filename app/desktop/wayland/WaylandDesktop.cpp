#include "app/desktop/wayland/WaylandDesktop.h"

#include "app/desktop/x11/X11Desktop.h"
#include "app/output/OutputPipeline.h"

#include <algorithm>

namespace vantorel {

// A scan waits for the verdict on a claim rather than type into an app taken for unknown.
static_assert(OutputPipeline::frontmostNameWait > wayland::AccessibleFrontmostTracker::windowTimeout +
                                                      wayland::AccessibleFrontmostTracker::pidTimeout);
// Under a block list a busy app is waited for well past the moment a name ordinarily comes.
static_assert(OutputPipeline::busyFrontmostWait > WaylandDesktop::frontmostSettleTime);

WaylandDesktop::WaylandDesktop(std::shared_ptr<x11::FrontmostTracker> xFrontmost,
                               std::shared_ptr<x11::SecureInputProbe> secureInput,
                               std::shared_ptr<wayland::AccessibleFrontmostTracker> accessibleFrontmost,
                               std::function<bool()> trusted, std::function<bool()> popupTakesKeyboard)
    : xFrontmost_(std::move(xFrontmost)), secureInput_(std::move(secureInput)),
      accessibleFrontmost_(std::move(accessibleFrontmost)), trusted_(std::move(trusted)),
      popupTakesKeyboard_(std::move(popupTakesKeyboard)) {}

WaylandDesktop::Front WaylandDesktop::front() const {
    // The compositor names an X window active only while it has the focus. This app's windows
    // are X windows too: the accessibility bus never names it.
    std::optional<x11::AppIdentity> onX = xFrontmost_->frontmost();
    std::optional<x11::AppIdentity> onBus = accessibleFrontmost_->frontmost();
    if (onX && onBus && onBus->pid != onX->pid) {
        const auto named = accessibleFrontmost_->lastNamed();
        if (named > xFrontmost_->lastChange() && std::chrono::steady_clock::now() - named < xCatchUpTime) {
            return Front{.app = std::nullopt, .onX = false, .disputed = true};
        }
    }
    if (onX) {
        return Front{.app = std::move(onX), .onX = true, .disputed = false};
    }
    return Front{.app = std::move(onBus), .onX = false, .disputed = false};
}

std::optional<AppIdentity> WaylandDesktop::frontmostApplication() const {
    const Front now = front();
    return now.app ? std::optional(X11Desktop::identity(*now.app)) : std::nullopt;
}

bool WaylandDesktop::frontmostSettling() const {
    const Front now = front();
    if (now.disputed) {
        return true;
    }
    // The compositor gives a window the keyboard first; the accessibility bus names its app a
    // moment later (the app says so, then its process is looked up), so for that moment the app
    // in front looks unknown.
    if (now.app) {
        return false;
    }
    // A claim on the front is believed only once the claimant's windows say so, which a busy
    // app tells late: until then the app in front may yet be named, or turn out unknown.
    if (accessibleFrontmost_->deciding()) {
        return true;
    }
    const auto changed = std::max(xFrontmost_->lastChange(), accessibleFrontmost_->lastChange());
    return std::chrono::steady_clock::now() - changed < frontmostSettleTime;
}

std::optional<std::chrono::milliseconds> WaylandDesktop::unnamedFrontmostAge() const {
    if (front().app) {
        return std::nullopt;
    }
    const auto changed = std::max(xFrontmost_->lastChange(), accessibleFrontmost_->lastChange());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changed);
}

bool WaylandDesktop::secureInputActive() const {
    // A grab on Xwayland says nothing of Wayland windows, and its release can hand the X focus
    // back to a window of this app, which the compositor then makes active: grab only while an
    // X window is in front.
    if (front().onX) {
        return secureInput_->isSecureInputActive();
    }
    return secureInput_->passwordFieldFocused();
}

bool WaylandDesktop::ownWindowHoldsKeyboard() const {
    // A grab on Xwayland holds the keys only while an X window is in front.
    return front().onX && ((popupTakesKeyboard_ && popupTakesKeyboard_()) ||
                           secureInput_->holder() == x11::SecureInputProbe::Holder::thisApp);
}

std::optional<std::int32_t> WaylandDesktop::focusedApplicationPID() const {
    // The X server's input focus says nothing while a Wayland window has the keyboard.
    const Front now = front();
    if (now.onX) {
        return xFrontmost_->focusedApplicationPID();
    }
    return now.app ? std::optional(now.app->pid) : std::nullopt;
}

std::optional<AppIdentity> WaylandDesktop::application(std::int32_t pid) const {
    std::optional<x11::AppIdentity> app = xFrontmost_->application(pid);
    if (!app) {
        app = accessibleFrontmost_->application(pid);
    }
    return app ? std::optional(X11Desktop::identity(*app)) : std::nullopt;
}

} // namespace vantorel
