/*
 * Talks to the X server over a connection of its own, apart from the one Qt uses, so that tests
 * can act as a foreign program. Requests that change something end with XSync, which returns only
 * after the server has processed them, so a test may check the effect right after the call.
 * Queries return plain values, and a missing property or window shows up as None or false.
 */
#include "X11TestClient.h"

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <vector>

namespace vantorel::testing {
namespace {

// Xlib's default handler ends the process; a failed request here is a failed expectation.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

X11TestClient::X11TestClient() {
    // The handler belongs to the whole process, not to this display, and stays installed after the
    // client is destroyed.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display");
    }
}

X11TestClient::~X11TestClient() {
    XCloseDisplay(display_);
}

unsigned long X11TestClient::atom(const char* name) {
    return XInternAtom(display_, name, False);
}

X11TestClient::WindowId X11TestClient::createWindow(const QRect& geometry) {
    const int screen = DefaultScreen(display_);
    const Window window =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), geometry.x(), geometry.y(),
                            static_cast<unsigned>(geometry.width()), static_cast<unsigned>(geometry.height()),
                            0, BlackPixel(display_, screen), 0x5a7a9a);
    // Selected before mapping, since the server reports MapNotify only to clients that have
    // already asked for it.
    XSelectInput(display_, window, ButtonPressMask | StructureNotifyMask);
    XMapRaised(display_, window);
    XEvent event;
    // Waits without a timeout and drops other structure events. A window must be viewable before
    // it can take the input focus.
    do {
        XWindowEvent(display_, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSync(display_, False);
    return window;
}

void X11TestClient::focus(WindowId window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

X11TestClient::WindowId X11TestClient::inputFocus() {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
}

void X11TestClient::setActiveWindow(WindowId window) {
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits; Window has
    // that size.
    const Window value = window;
    XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
}

X11TestClient::WindowId X11TestClient::activeWindow() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // A property of another type still returns Success, but with no items, so the result stays
        // None.
        if (count == 1 && format == 32) {
            active = *reinterpret_cast<Window*>(data);
        }
        XFree(data);
    }
    return active;
}

void X11TestClient::click(QPoint screenPoint) {
    XTestFakeMotionEvent(display_, -1, screenPoint.x(), screenPoint.y(), CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    // The release follows the press after 20 ms.
    XTestFakeButtonEvent(display_, 1, False, 20);
    XSync(display_, False);
}

bool X11TestClient::waitForButtonPress(WindowId window, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(
        [&] {
            XEvent event;
            // The check takes the event out of the queue, so one press satisfies only one wait.
            return XCheckTypedWindowEvent(display_, window, ButtonPress, &event) == True;
        },
        static_cast<int>(timeout.count()));
}

bool X11TestClient::overrideRedirect(WindowId window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.override_redirect == True;
}

bool X11TestClient::acceptsFocus(WindowId window) {
    XWMHints* hints = XGetWMHints(display_, window);
    if (hints == nullptr) {
        return true;
    }
    // The input field means something only when InputHint is set; without it the window counts as
    // accepting focus.
    const bool accepts = (hints->flags & InputHint) == 0 || hints->input == True;
    XFree(hints);
    return accepts;
}

X11TestClient::WindowId X11TestClient::selectionOwner(const std::string& selection) {
    return XGetSelectionOwner(display_, atom(selection.c_str()));
}

} // namespace vantorel::testing
