#include "platform/wayland/XwaylandKeyDelivery.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>

#include <array>

namespace vantorel::wayland {
namespace {

// An X key code is the kernel's plus 8.
constexpr int xKeyCodeOffset = 8;

} // namespace

struct XwaylandKeyDelivery::Connection {
    Display* display = nullptr;
    int inputOpcode = 0;
    int markerKeyCode = 0;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    void selectRawPresses(bool on) {
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        if (on) {
            XISetMask(bits.data(), XI_RawKeyPress);
        }
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
    }

    // True once a raw press of the marker was read.
    bool readMarker() {
        bool seen = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != inputOpcode ||
                XGetEventData(display, cookie) == 0) {
                continue;
            }
            if (cookie->evtype == XI_RawKeyPress &&
                static_cast<const XIRawEvent*>(cookie->data)->detail == markerKeyCode) {
                seen = true;
            }
            XFreeEventData(display, cookie);
        }
        return seen;
    }
};

XwaylandKeyDelivery::XwaylandKeyDelivery(const std::string& display) : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (c.display == nullptr) {
        return;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    // Raw events reach every client that asks, whoever grabs the keyboard, from 2.1 on.
    if (!XQueryExtension(c.display, "XInputExtension", &c.inputOpcode, &event, &error) ||
        XIQueryVersion(c.display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        return;
    }
    int first = 0;
    int last = 0;
    XDisplayKeycodes(c.display, &first, &last);
    int perCode = 0;
    KeySym* symbols = XGetKeyboardMapping(c.display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (symbols == nullptr) {
        return;
    }
    // The highest free code: the low ones are where layouts and remaps put their keys.
    for (int code = last; code > first + xKeyCodeOffset && c.markerKeyCode == 0; --code) {
        bool free = true;
        for (int level = 0; level < perCode && free; ++level) {
            free = symbols[(code - first) * perCode + level] == NoSymbol;
        }
        if (free) {
            c.markerKeyCode = code;
        }
    }
    XFree(symbols);
}

XwaylandKeyDelivery::~XwaylandKeyDelivery() = default;

bool XwaylandKeyDelivery::usable() const {
    return connection_->markerKeyCode != 0;
}

std::uint32_t XwaylandKeyDelivery::markerCode() const {
    return usable() ? static_cast<std::uint32_t>(connection_->markerKeyCode - xKeyCodeOffset) : 0;
}

bool XwaylandKeyDelivery::await(const SendKey& send, std::chrono::steady_clock::time_point deadline) {
    if (!usable()) {
        return false;
    }
    Connection& c = *connection_;
    // Raw events only while waiting: unread, every key typed on the desktop would pile up here.
    c.selectRawPresses(true);
    c.readMarker();
    bool seen = false;
    if (send(markerCode(), true) && send(markerCode(), false)) {
        while (!(seen = c.readMarker())) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd readable{ConnectionNumber(c.display), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left.count()));
        }
    }
    c.selectRawPresses(false);
    return seen;
}

} // namespace vantorel::wayland
