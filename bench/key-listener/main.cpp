// A plain X11 window that takes the keyboard focus and prints when each key press reaches it:
// the receiving end of the typing-latency bench (bench/app.sh).
//
//   bench-key-listener   prints "ready WINDOW", then "NANOSECONDS KEYSYM" a key press
//
// The times are the monotonic clock's, read as the event is taken from the connection, the
// same clock `vantorel-phone send --times` reads. It runs until it is terminated or its
// display goes.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench-key-listener: no X11 display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 400, 0, 300, 100, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "Key listener");
    XClassHint hint{const_cast<char*>("bench-key-listener"), const_cast<char*>("bench-key-listener")};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::printf("ready %lu\n", window);
    std::fflush(stdout);

    for (XEvent event; XNextEvent(display, &event) == 0;) {
        if (event.type != KeyPress) {
            continue;
        }
        const long long at = monotonicNanoseconds();
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(symbol);
        std::printf("%lld %s\n", at, name != nullptr ? name : "?");
        std::fflush(stdout);
    }
    return 0;
}
