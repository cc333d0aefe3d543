#include "platform/x11/KeyboardGrabCheck.h"

#include "platform/x11/X11Connection.h"

namespace vantorel::x11 {

KeyboardGrabCheck::KeyboardGrabCheck(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection) {
    // One write with whatever the caller queued before: the server handles it whole, with no
    // other client's request in between.
    cookie_ =
        xcb_grab_keyboard(connection_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    // Releases only a grab of this client: another's stays.
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

KeyboardGrabCheck::~KeyboardGrabCheck() {
    if (!answered_) {
        xcb_discard_reply(connection_, cookie_.sequence);
    }
}

std::optional<bool> KeyboardGrabCheck::othersHoldKeyboard() {
    if (answered_) {
        return answer_;
    }
    answered_ = true;
    XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(connection_, cookie_, nullptr));
    if (!reply) {
        return answer_;
    }
    answer_ = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
    return answer_;
}

} // namespace vantorel::x11
