#include "platform/x11/SecureInputProbe.h"

#include "platform/x11/KeyboardGrabCheck.h"

namespace vantorel::x11 {

SecureInputProbe::SecureInputProbe(const std::string& displayName, std::function<bool()> passwordFieldFocused,
                                   std::function<bool()> ownWindowGrabs,
                                   std::function<std::optional<bool>()> typingTest)
    : connection_(displayName), passwordFieldFocused_(std::move(passwordFieldFocused)),
      ownWindowGrabs_(std::move(ownWindowGrabs)), typingTest_(std::move(typingTest)) {}

SecureInputProbe::Holder SecureInputProbe::holder() {
    const bool ownWindowGrabs = this->ownWindowGrabs();
    const bool passwordField = passwordFieldFocused();
    // Asked first: it is a load, and it spares the password field the grab's focus flicker.
    // While this app grabs, the keys go to its window, not to the field.
    if (passwordField && !ownWindowGrabs) {
        return Holder::another;
    }
    if (keyboardGrabbed()) {
        return ownWindowGrabs ? Holder::thisApp : Holder::another;
    }
    return passwordField ? Holder::another : Holder::none;
}

bool SecureInputProbe::keyboardGrabbed() {
    if (typingTest_) {
        if (const std::optional<bool> found = typingTest_()) {
            return *found;
        }
    }
    if (!connection_.connected()) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    return KeyboardGrabCheck(connection_.get(), connection_.root()).othersHoldKeyboard().value_or(false);
}

} // namespace vantorel::x11
