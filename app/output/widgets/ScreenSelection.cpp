/*
 * Asks the X server whether a per-screen selection has an owner. The Qt application supplies the
 * connection, and the display string supplies the screen number appended to the prefix. Two
 * blocking round trips follow: name to atom, then atom to owner window.
 */
#include "app/output/widgets/ScreenSelection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantorel {

std::optional<bool> screenSelectionOwned(const std::string& prefix) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    int display = 0;
    int screen = 0;
    // A display string that does not parse leaves the screen at 0, so the prefix "_NET_WM_CM_S"
    // becomes "_NET_WM_CM_S0".
    if (char* host = nullptr; xcb_parse_display(nullptr, &host, &display, &screen) != 0) {
        std::free(host);
    }
    const std::string name = prefix + std::to_string(screen);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    // A failed request counts as unowned; nothing is returned only without an X connection.
    if (!atom) {
        return false;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace vantorel
