/*
 * Locks XKB groups of the core keyboard over a connection of its own, judging each time by a
 * freshly read keymap. A filled saved_ blocks further switches, so the group remembered stays the
 * one from before the first switch.
 */
#include "platform/x11/InputSourceSwitcher.h"

#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/XcbXkb.h"

namespace vantorel::x11 {

InputSourceSwitcher::InputSourceSwitcher(const std::string& displayName) : connection_(displayName) {}

InputSourceSwitcher::Result InputSourceSwitcher::switchToASCII() {
    if (saved_) {
        return Result::notNeeded;
    }
    std::optional<CoreKeyboard> keyboard = CoreKeyboard::read(connection_);
    if (!keyboard) {
        return Result::failed;
    }
    const xkb_layout_index_t current = keyboard->currentLayout();
    if (keyboard->isASCIICapable(current)) {
        return Result::notNeeded;
    }
    for (xkb_layout_index_t layout = 0; layout < keyboard->layoutCount(); ++layout) {
        if (layout != current && keyboard->isASCIICapable(layout)) {
            if (!lockGroup(layout)) {
                return Result::failed;
            }
            // Saved only after the lock succeeded, so a failed switch leaves restore() nothing to
            // undo.
            saved_ = SavedGroup{current, keyboard->layoutID(current)};
            return Result::switched;
        }
    }
    return Result::failed;
}

void InputSourceSwitcher::restore() {
    if (!saved_) {
        return;
    }
    const SavedGroup saved = *saved_;
    // Forgotten before the keymap is read: a restore that fails is not tried again.
    saved_.reset();
    // The layouts may have been replaced meanwhile; only the same layout is put back.
    std::optional<CoreKeyboard> keyboard = CoreKeyboard::read(connection_);
    if (keyboard && saved.index < keyboard->layoutCount() &&
        keyboard->layoutID(saved.index) == saved.layoutID) {
        lockGroup(saved.index);
    }
}

bool InputSourceSwitcher::lockGroup(unsigned index) {
    const xcb_void_cookie_t cookie = xcb_xkb_latch_lock_state_checked(
        connection_.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<xcb_xkb_group_t>(index), 0, 0, 0);
    // Waits for the server's answer. A null error can also mean a lost connection, hence the
    // second test.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
    return error == nullptr && connection_.connected();
}

} // namespace vantorel::x11
