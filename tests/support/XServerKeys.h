#pragma once

// Keys as an X server (Xwayland, Xvfb) sees them: every press that reaches it, a client that
// holds the keyboard grabbed (as a password prompt does) and counts what it gets, and a client
// that keeps the server busy.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vantorel::testing {

// A connection to `display` (empty: DISPLAY) with the cookie in `authority` (empty:
// XAUTHORITY's); Xlib reads the cookie file's name from the environment as it connects.
inline Display* openDisplay(const std::string& display, const std::string& authority) {
    if (authority.empty()) {
        return XOpenDisplay(display.c_str());
    }
    const char* was = std::getenv("XAUTHORITY");
    const std::optional<std::string> before = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XAUTHORITY", authority.c_str(), 1);
    Display* opened = XOpenDisplay(display.c_str());
    if (before) {
        ::setenv("XAUTHORITY", before->c_str(), 1);
    } else {
        ::unsetenv("XAUTHORITY");
    }
    return opened;
}

// Every key press that reaches the server, whichever of its windows gets it (grabs or not).
class XKeyPresses {
  public:
    XKeyPresses(const std::string& display, const std::string& authority)
        : display_(openDisplay(display, authority)) {
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (display_ == nullptr || !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success) {
            return;
        }
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, False);
        ready_ = true;
    }
    ~XKeyPresses() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XKeyPresses(const XKeyPresses&) = delete;
    XKeyPresses& operator=(const XKeyPresses&) = delete;

    bool ready() const { return ready_; }
    // The presses seen since the start.
    long count() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_ &&
                event.xcookie.evtype == XI_RawKeyPress) {
                ++count_;
            }
        }
        return count_;
    }

  private:
    Display* display_ = nullptr;
    int opcode_ = 0;
    bool ready_ = false;
    long count_ = 0;
};

// Another app's keyboard grab on the server, as a password prompt holds it: from grab() on, the
// key presses go to it, and it counts them.
class XKeyboardGrabber {
  public:
    XKeyboardGrabber(const std::string& display, const std::string& authority)
        : display_(openDisplay(display, authority)) {}
    ~XKeyboardGrabber() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XKeyboardGrabber(const XKeyboardGrabber&) = delete;
    XKeyboardGrabber& operator=(const XKeyboardGrabber&) = delete;

    bool grab() {
        return display_ != nullptr && XGrabKeyboard(display_, DefaultRootWindow(display_), False,
                                                    GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    // The presses it got so far.
    long presses() {
        if (display_ == nullptr) {
            return 0;
        }
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            presses_ += event.type == KeyPress ? 1 : 0;
        }
        return presses_;
    }

  private:
    Display* display_ = nullptr;
    long presses_ = 0;
};

// A client that keeps the server busy, as a desktop under load does: it copies large pictures
// over and over, many requests at a time, so every other client's request waits its turn a
// while, and the keys that come meanwhile are handled before it.
class XServerLoad {
  public:
    XServerLoad(const std::string& display, const std::string& authority)
        : display_(openDisplay(display, authority)) {
        if (display_ == nullptr) {
            return;
        }
        const Window root = DefaultRootWindow(display_);
        const auto depth = static_cast<unsigned>(DefaultDepth(display_, 0));
        from_ = XCreatePixmap(display_, root, side, side, depth);
        to_ = XCreatePixmap(display_, root, side, side, depth);
        context_ = XCreateGC(display_, from_, 0, nullptr);
        XSync(display_, False);
        busy_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                for (int i = 0; i < 20; ++i) {
                    XCopyArea(display_, from_, to_, context_, 0, 0, side, side, 0, 0);
                }
                XSync(display_, False);
            }
        });
    }
    ~XServerLoad() {
        busy_ = {};
        if (display_ != nullptr) {
            XFreeGC(display_, context_);
            XFreePixmap(display_, from_);
            XFreePixmap(display_, to_);
            XCloseDisplay(display_);
        }
    }
    XServerLoad(const XServerLoad&) = delete;
    XServerLoad& operator=(const XServerLoad&) = delete;

  private:
    static constexpr unsigned side = 2048;
    Display* display_ = nullptr;
    Pixmap from_ = 0;
    Pixmap to_ = 0;
    GC context_ = nullptr;
    std::jthread busy_;
};

} // namespace vantorel::testing
