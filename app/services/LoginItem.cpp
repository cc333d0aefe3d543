/*
 * Translates the login service's status into the app's own states, and checks the app's location
 * before letting the service register it.
 */
#include "app/services/LoginItem.h"

#include "app/services/LaunchLocation.h"

namespace vantorel {

const char* LoginItemError::what() const noexcept {
    return "the app can open at login only from a permanent location";
}

namespace LoginItem {

State stateFor(LoginService::Status status) {
    switch (status) {
    case LoginService::Status::enabled:
        return State::enabled;
    case LoginService::Status::requiresApproval:
        return State::requiresApproval;
    case LoginService::Status::notFound:
        return State::unavailable;
    case LoginService::Status::notRegistered:
    case LoginService::Status::other:
        // Both leave the switch for the disabled result below.
        break;
    }
    return State::disabled;
}

void setEnabled(LoginService& service, bool enabled, const std::filesystem::path& location) {
    // Turning off skips the location check, so a registration can be removed even from a place
    // that could not add one.
    if (!enabled) {
        service.unregisterApp();
        return;
    }
    if (Translocation::isTranslocated(location)) {
        throw LoginItemError(LoginItemError::Code::notInApplications);
    }
    service.registerApp();
}

} // namespace LoginItem

} // namespace vantorel
