/*
 * Answers which application is in front, which pid has the focus and which application a pid
 * belongs to by asking the shared tracker. The records it gets back pass through identity() into
 * the controller's own type, and an empty answer stays empty instead of turning into a blank
 * identity.
 */
#include "app/desktop/x11/X11Desktop.h"

#include <algorithm>

namespace vantorel {

X11Desktop::X11Desktop(std::shared_ptr<x11::FrontmostTracker> tracker,
                       std::shared_ptr<x11::SecureInputProbe> secureInput, std::function<bool()> trusted,
                       std::function<bool()> popupTakesKeyboard)
    : tracker_(std::move(tracker)), secureInput_(std::move(secureInput)), trusted_(std::move(trusted)),
      popupTakesKeyboard_(std::move(popupTakesKeyboard)) {}

AppIdentity X11Desktop::identity(const x11::AppIdentity& app) {
    AppIdentity result;
    result.pid = app.pid;
    result.bundleIdentifier = app.bundleIdentifier;
    result.name = app.name;
    for (const std::string& id : app.ids) {
        // The main id already sits in bundleIdentifier, so ids {a, b} with main id a leave only b
        // here, in the tracker's order.
        if (id != app.bundleIdentifier) {
            result.otherIdentifiers.push_back(id);
        }
    }
    return result;
}

std::optional<AppIdentity> X11Desktop::frontmostApplication() const {
    std::optional<x11::AppIdentity> app = tracker_->frontmost();
    return app ? std::optional(identity(*app)) : std::nullopt;
}

std::optional<std::int32_t> X11Desktop::focusedApplicationPID() const {
    return tracker_->focusedApplicationPID();
}

std::optional<AppIdentity> X11Desktop::application(std::int32_t pid) const {
    std::optional<x11::AppIdentity> app = tracker_->application(pid);
    return app ? std::optional(identity(*app)) : std::nullopt;
}

} // namespace vantorel
