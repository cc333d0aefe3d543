/*
 * Adds or removes _NET_WM_STATE_SKIP_TASKBAR in an X11 window's state, and reads it back. Writing
 * takes one of two paths: an unmapped window has its property rewritten directly, while for a
 * mapped one a request goes to the root window for the window manager. Both start from Qt's own
 * xcb connection, and without one nothing is sent. Nothing is cached: atoms and state are fetched
 * from the X server by blocking round trips whenever they are needed.
 */
#include "app/ui/main/TaskbarPresence.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vantorel {
namespace {

// xcb hands replies over as malloc'ed memory that the caller must release with free, not delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* xcb, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A window without the property gets a reply of another type, so it reads as an empty list, as
// does a failed request.
std::vector<xcb_atom_t> stateAtoms(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t state) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) {
        return {};
    }
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes give 3 atoms. The copy is made
    // before the reply is freed.
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

bool isMapped(xcb_connection_t* xcb, xcb_window_t window) {
    const Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr), &std::free);
    // A failed query counts as unmapped.
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

xcb_window_t rootOf(xcb_connection_t* xcb, xcb_window_t window) {
    const Reply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr), &std::free);
    return reply ? reply->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

} // namespace

void TaskbarPresence::set(QWidget& window, bool shown) {
    xcb_connection_t* xcb = connection();
    if (xcb == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(xcb, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) {
        return;
    }
    if (!isMapped(xcb, id)) {
        std::vector<xcb_atom_t> atoms = stateAtoms(xcb, id, state);
        const bool has = std::find(atoms.begin(), atoms.end(), skip) != atoms.end();
        // Already as asked: shown with no skip atom, or hidden with one.
        if (has == !shown) {
            return;
        }
        if (shown) {
            std::erase(atoms, skip);
        } else {
            atoms.push_back(skip);
        }
        // Replaces the whole list, so the atoms read above must go back with it or the window's
        // other states would be lost.
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        xcb_flush(xcb);
        return;
    }
    // A mapped window's state belongs to the window manager: ask it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state;
    message.data.data32[0] = shown ? 0 : 1; // _NET_WM_STATE_REMOVE or _ADD
    message.data.data32[1] = skip;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1; // from an application
    // Sent to the root window with these masks, since that is where a window manager listens.
    xcb_send_event(xcb, 0, rootOf(xcb, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(xcb);
}

std::optional<bool> TaskbarPresence::shown(const QWidget& window) {
    xcb_connection_t* xcb = connection();
    // winId() would create the native window, so a mere query has to stop here first.
    if (xcb == nullptr || !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    const xcb_atom_t skip = atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR");
    const std::vector<xcb_atom_t> atoms =
        stateAtoms(xcb, static_cast<xcb_window_t>(window.winId()), atom(xcb, "_NET_WM_STATE"));
    return std::find(atoms.begin(), atoms.end(), skip) == atoms.end();
}

} // namespace vantorel
