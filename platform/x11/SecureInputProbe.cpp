#include "platform/x11/SecureInputProbe.h"

namespace vantorel::x11 {

SecureInputProbe::SecureInputProbe(const std::string& displayName, std::function<bool()> passwordFieldFocused,
                                   std::function<bool()> ownWindowGrabs)
    : connection_(displayName), passwordFieldFocused_(std::move(passwordFieldFocused)),
      ownWindowGrabs_(std::move(ownWindowGrabs)) {}

SecureInputProbe::Holder SecureInputProbe::holder() {
    const bool ownWindowGrabs = ownWindowGrabs_ && ownWindowGrabs_();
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
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (!probedAt_ || now - *probedAt_ >= cacheDuration) {
        grabbed_ = probe();
        probedAt_ = now;
    }
    return grabbed_;
}

bool SecureInputProbe::probe() {
    if (!connection_.connected()) {
        return false;
    }
    xcb_connection_t* xcb = connection_.get();
    // The keyboard is frozen for the moment of the test grab, not taken: a key that comes
    // meanwhile (one the compositor sent a while ago, or the person's) waits in the server and
    // goes to the focus once the grab is gone, instead of to this connection, which drops it.
    XcbReply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(xcb,
                                xcb_grab_keyboard(xcb, 0, connection_.root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
                                nullptr));
    if (!reply) {
        return false;
    }
    switch (reply->status) {
    case XCB_GRAB_STATUS_SUCCESS:
        xcb_ungrab_keyboard(xcb, XCB_CURRENT_TIME);
        connection_.sync();
        return false;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_FROZEN:
        return true;
    default:
        return false;
    }
}

} // namespace vantorel::x11
