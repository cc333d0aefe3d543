#include "platform/wayland/XwaylandKeyDelivery.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace vantorel::wayland {
namespace {

// An X key code is the kernel's plus 8.
constexpr int xKeyCodeOffset = 8;

// Where the layout's current group has a keysym first: the compositor's choice.
struct Placement {
    std::uint32_t xKeyCode = 0;
    unsigned level = 0;
};

} // namespace

struct XwaylandKeyDelivery::Connection {
    Display* display = nullptr;
    int inputOpcode = 0;
    int markerKeyCode = 0;
    // Raw presses and releases selected: a run's calls are being watched.
    bool watching = false;
    // The current group's keysyms, read at a run's first keysym.
    std::optional<std::unordered_map<std::uint32_t, Placement>> layout;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    void selectRaw(bool presses, bool releases) {
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        if (presses) {
            XISetMask(bits.data(), XI_RawKeyPress);
        }
        if (releases) {
            XISetMask(bits.data(), XI_RawKeyRelease);
        }
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
    }

    // Every raw key event read so far, in order.
    template <typename Seen>
    void readRaw(Seen&& seen) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != inputOpcode ||
                XGetEventData(display, cookie) == 0) {
                continue;
            }
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                seen(RawKey{static_cast<std::uint32_t>(static_cast<const XIRawEvent*>(cookie->data)->detail),
                            cookie->evtype == XI_RawKeyPress});
            }
            XFreeEventData(display, cookie);
        }
    }

    // True once a raw press of the marker was read.
    bool readMarker() {
        bool seen = false;
        readRaw([&](const RawKey& key) {
            seen = seen || (key.pressed && key.xKeyCode == static_cast<std::uint32_t>(markerKeyCode));
        });
        return seen;
    }

    // Waits for the connection to have something to read, until `deadline`; false past it.
    bool waitReadable(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::max<long long>(1, left.count())));
        return true;
    }

    const std::unordered_map<std::uint32_t, Placement>& currentLayout() {
        if (layout) {
            return *layout;
        }
        layout.emplace();
        XkbDescPtr keyboard = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        XkbStateRec state{};
        if (keyboard == nullptr || XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
            if (keyboard != nullptr) {
                XkbFreeKeyboard(keyboard, 0, True);
            }
            return *layout;
        }
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const int groups = XkbKeyNumGroups(keyboard, code);
            if (groups == 0) {
                continue;
            }
            // A group past the key's own wraps round, as the server does by default.
            const int group = state.group % groups;
            const int levels = XkbKeyGroupWidth(keyboard, code, group);
            for (int level = 0; level < levels; ++level) {
                const KeySym symbol = XkbKeySymEntry(keyboard, code, level, group);
                if (symbol != NoSymbol) {
                    layout->emplace(static_cast<std::uint32_t>(symbol),
                                    Placement{static_cast<std::uint32_t>(code), static_cast<unsigned>(level)});
                }
            }
        }
        XkbFreeKeyboard(keyboard, 0, True);
        return *layout;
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
    c.selectRaw(true, false);
    c.readMarker();
    bool seen = false;
    if (send(markerCode(), true) && send(markerCode(), false)) {
        while (!(seen = c.readMarker()) && c.waitReadable(deadline)) {
        }
    }
    c.selectRaw(false, false);
    c.watching = false;
    return seen;
}

std::vector<XwaylandKeyDelivery::RawKey> XwaylandKeyDelivery::keysymEvents(std::uint32_t keysym, bool pressed) {
    if (!usable()) {
        return {};
    }
    const auto& layout = connection_->currentLayout();
    const auto key = layout.find(keysym);
    if (key == layout.end()) {
        return {};
    }
    std::vector<RawKey> events;
    // Only these two levels get a modifier from the compositor; a key of a higher level
    // comes alone.
    std::optional<std::uint32_t> modifier;
    if (key->second.level == 1 || key->second.level == 2) {
        const auto found = layout.find(key->second.level == 1 ? XK_Shift_L : XK_ISO_Level3_Shift);
        if (found != layout.end()) {
            modifier = found->second.xKeyCode;
        }
    }
    if (!pressed) {
        events.push_back({key->second.xKeyCode, false});
    }
    if (modifier) {
        events.push_back({*modifier, pressed});
    }
    if (pressed) {
        events.push_back({key->second.xKeyCode, true});
    }
    return events;
}

std::vector<XwaylandKeyDelivery::RawKey> XwaylandKeyDelivery::keycodeEvents(std::uint32_t evdevCode, bool pressed) {
    return {RawKey{evdevCode + xKeyCodeOffset, pressed}};
}

bool XwaylandKeyDelivery::deliver(const std::function<bool()>& send, const std::vector<RawKey>& expected,
                                  std::chrono::steady_clock::time_point deadline) {
    if (!usable() || expected.empty()) {
        return false;
    }
    Connection& c = *connection_;
    if (!c.watching) {
        c.selectRaw(true, true);
        c.watching = true;
    }
    // What came before the call is not its own.
    c.readRaw([](const RawKey&) {});
    if (!send()) {
        return false;
    }
    // The key's own event: the last of a press, the first of a release.
    const RawKey own = expected.front().pressed ? expected.back() : expected.front();
    std::vector<RawKey> missing = expected;
    bool ownSeen = false;
    do {
        c.readRaw([&](const RawKey& key) {
            ownSeen = ownSeen || key == own;
            if (const auto found = std::find(missing.begin(), missing.end(), key); found != missing.end()) {
                missing.erase(found);
            }
        });
        if (missing.empty()) {
            return true;
        }
    } while (c.waitReadable(deadline));
    return ownSeen;
}

void XwaylandKeyDelivery::watchEnd() {
    Connection& c = *connection_;
    if (c.display != nullptr && c.watching) {
        c.selectRaw(false, false);
    }
    c.watching = false;
    c.layout.reset();
}

} // namespace vantorel::wayland
