/*
 * Wraps one xcb connection in blocking calls that turn failures into empty results. The property
 * readers go through property(), which makes a round trip and returns a copy of the bytes with
 * their type; the cardinal, window and text variants decode that copy. Requests check connected()
 * first, so a dead connection yields nullopt, false, an empty list or XCB_ATOM_NONE rather than an
 * exception. Atoms are cached under a mutex, and XKB setup runs once per object, on the first call
 * that needs it.
 */
#include "platform/x11/X11Connection.h"

#include "platform/x11/XcbXkb.h"

#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantorel::x11 {

void FreeDeleter::operator()(void* pointer) const {
    std::free(pointer);
}

X11Connection::X11Connection(const std::string& displayName) {
    int screenNumber = 0;
    // xcb stores the screen number parsed from the display name here: ":0.1" gives 1, so the loop
    // below takes the second root.
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // When the server has fewer screens than the number asked for, the loop ends without a match,
    // root_ stays XCB_WINDOW_NONE and connected() is false.
    for (int index = 0; screens.rem > 0; ++index, xcb_screen_next(&screens)) {
        if (index == screenNumber) {
            root_ = screens.data->root;
            break;
        }
    }
}

X11Connection::~X11Connection() {
    // xcb_connect never returns null; even a failed connection must be released.
    xcb_disconnect(connection_);
}

bool X11Connection::connected() const {
    return xcb_connection_has_error(connection_) == 0 && root_ != XCB_WINDOW_NONE;
}

int X11Connection::errorCode() const {
    const int error = xcb_connection_has_error(connection_);
    // The socket works but no root was found, so xcb would report 0; its code for an invalid
    // screen keeps the result in step with connected().
    if (error == 0 && root_ == XCB_WINDOW_NONE) {
        return XCB_CONN_CLOSED_INVALID_SCREEN;
    }
    return error;
}

int X11Connection::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

bool X11Connection::enableXkb() {
    // Concurrent callers wait here until the first has written xkbReady_ and xkbEventBase_. The
    // lambda returns normally on failure too, so a failed setup is remembered and not tried again.
    std::call_once(xkbOnce_, [this] {
        if (!connected()) {
            return;
        }
        xkbReady_ = xkb_x11_setup_xkb_extension(
                        connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase_, nullptr) == 1;
    });
    return xkbReady_;
}

bool X11Connection::selectXkbEvents(std::uint16_t events, std::uint16_t stateParts) {
    if (!enableXkb()) {
        return false;
    }
    xcb_xkb_select_events_details_t details{};
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    // State notifications are left out because `details` narrows them to stateParts, while the
    // types in `all` are selected whole. With map (2) and state (4) events asked for, `events` is
    // 6 and `all` is 2.
    const std::uint16_t all = events & ~std::uint16_t{XCB_XKB_EVENT_TYPE_STATE_NOTIFY};
    const std::uint16_t everyMapPart = 0xff;
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
        connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, all, everyMapPart, everyMapPart, &details);
    // The checked request lets this call wait for the server's verdict; a null error means the
    // selection was accepted.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    return error == nullptr;
}

bool X11Connection::hasExtension(std::string_view name) {
    if (!connected()) {
        return false;
    }
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection_, static_cast<std::uint16_t>(name.size()), name.data());
    XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(connection_, cookie, nullptr));
    return reply && reply->present != 0;
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    std::string key(name);
    {
        // The lock covers only the lookup, not the round trip below. Two threads may therefore
        // intern the same name at once; the server gives both the same atom, and the second
        // emplace changes nothing.
        std::lock_guard lock(atomMutex_);
        if (auto found = atoms_.find(key); found != atoms_.end()) {
            return found->second;
        }
    }
    if (!connected()) {
        return XCB_ATOM_NONE;
    }
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    // The 0 passed above makes the server create an unknown atom, so a missing reply means the
    // request failed. That failure is not cached, and a later call asks again.
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    std::lock_guard lock(atomMutex_);
    atoms_.emplace(std::move(key), reply->atom);
    return reply->atom;
}

bool X11Connection::sync() {
    if (!connected()) {
        return false;
    }
    // Any request with a reply would do, since the server handles a connection's requests in
    // order; the focus itself is ignored.
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply != nullptr;
}

std::optional<X11Connection::PropertyValue> X11Connection::property(xcb_window_t window, xcb_atom_t property,
                                                                    xcb_atom_t type, std::uint32_t maxBytes) {
    if (!connected() || window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // The length is counted in 4-byte units and rounded up: 4 bytes ask for 1 unit, 5 for 2, 65536
    // for 16384. A longer value is cut off there, not rejected.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, window, property, type, 0, (maxBytes + 3) / 4);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    // A missing property comes back as a valid reply of type XCB_ATOM_NONE, and one of another
    // type as a reply without its value, so the reply alone proves nothing.
    if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_ATOM_ANY && reply->type != type)) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return PropertyValue{reply->type, std::vector<std::uint8_t>(bytes, bytes + std::max(length, 0))};
}

std::optional<std::uint32_t> X11Connection::cardinalProperty(xcb_window_t window, xcb_atom_t property) {
    auto value = this->property(window, property, XCB_ATOM_CARDINAL, 4);
    if (!value || value->bytes.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    std::memcpy(&number, value->bytes.data(), 4);
    return number;
}

std::optional<xcb_window_t> X11Connection::windowProperty(xcb_window_t window, xcb_atom_t property) {
    auto value = this->property(window, property, XCB_ATOM_WINDOW, 4);
    if (!value || value->bytes.size() < 4) {
        return std::nullopt;
    }
    xcb_window_t found = XCB_WINDOW_NONE;
    std::memcpy(&found, value->bytes.data(), 4);
    return found;
}

std::vector<xcb_window_t> X11Connection::windowListProperty(xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_window_t> windows;
    // The limit of 1 << 20 bytes holds 262144 window ids. A missing property and an empty one both
    // give an empty list.
    if (auto value = this->property(window, property, XCB_ATOM_WINDOW, 1 << 20)) {
        windows.resize(value->bytes.size() / 4);
        std::memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
    }
    return windows;
}

std::optional<std::string> X11Connection::textProperty(xcb_window_t window, xcb_atom_t property) {
    auto value = this->property(window, property, XCB_ATOM_ANY);
    // Either text type is acceptable, so the request asks for any type and the check happens here.
    // The bytes are returned without conversion.
    if (!value || (value->type != XCB_ATOM_STRING && value->type != atom("UTF8_STRING"))) {
        return std::nullopt;
    }
    std::string text(value->bytes.begin(), value->bytes.end());
    // Some clients end the text with a NUL; nothing after it belongs to the text.
    if (auto end = text.find('\0'); end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

std::vector<std::string> X11Connection::textListProperty(xcb_window_t window, xcb_atom_t property) {
    std::vector<std::string> texts;
    auto value = this->property(window, property, XCB_ATOM_STRING);
    if (!value) {
        return texts;
    }
    std::string current;
    for (std::uint8_t byte : value->bytes) {
        // Each NUL ends a text, so "a\0B\0" gives "a" and "B", and two NULs in a row give an empty
        // text between them. A last text without its NUL is added after the loop.
        if (byte == 0) {
            texts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    if (!current.empty()) {
        texts.push_back(std::move(current));
    }
    return texts;
}

} // namespace vantorel::x11
