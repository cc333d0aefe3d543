#pragma once

#include <xcb/xcb.h>

#include <optional>

namespace vantorel::x11 {

// Whether another client holds the keyboard grabbed, learnt by grabbing it and letting it go in
// one breath: both requests leave together, so the server ends the grab as soon as it made it,
// whatever this process does next (stopped, descheduled, blocked on another lock). Meanwhile the
// keyboard is frozen, not taken: a key that comes in between waits and then goes to the focus.
// The focused window still sees its focus leave and come back.
// The connection must be used by one thread at a time, and by nothing else while the two
// requests go out.
class KeyboardGrabCheck {
  public:
    // Sends the grab and its release.
    KeyboardGrabCheck(xcb_connection_t* connection, xcb_window_t root);
    ~KeyboardGrabCheck();
    KeyboardGrabCheck(const KeyboardGrabCheck&) = delete;
    KeyboardGrabCheck& operator=(const KeyboardGrabCheck&) = delete;

    // True when another client holds the keyboard (or keeps it frozen); none without an answer
    // (the connection broke). Waits for the server once.
    std::optional<bool> othersHoldKeyboard();

  private:
    xcb_connection_t* connection_;
    xcb_grab_keyboard_cookie_t cookie_{};
    bool answered_ = false;
    std::optional<bool> answer_;
};

} // namespace vantorel::x11
