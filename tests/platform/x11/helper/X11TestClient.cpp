// A second X client for the tests, in a process of its own:
//   X11TestClient window INSTANCE CLASS [GTK_APPLICATION_ID]  a focused window; prints its id
//                                                             ("-" as INSTANCE: no WM_CLASS)
//   X11TestClient grab-keyboard                               holds a keyboard grab
//   X11TestClient grab-hotkey [mod3]                          grabs Control+Alt+Super+P (Alt on Mod3)
//   X11TestClient press-key [KEYSYM [NOTE]]                   presses "z" (or KEYSYM) through
//                                                             XTest, never releases it; with
//                                                             NOTE, noted there as this app does
// It answers one line on stdout once ready and exits when its stdin closes.
#include "platform/x11/HeldKeysNote.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Discards what it reads and returns at end of file or on an error. Until then the X connection
// stays open, and with it the window or grab the caller made.
void waitForStdinToClose() {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int window(Display* display, const char* instance, const char* className, const char* applicationID) {
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 10, 10, 100, 50, 0, 0, 0);
    if (std::strcmp(instance, "-") != 0) {
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
        XSetClassHint(display, window, &hint);
    }
    if (applicationID) {
        XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(applicationID),
                        static_cast<int>(std::strlen(applicationID)));
    }
    // Selected before the window is mapped: otherwise MapNotify would not be delivered and the
    // loop below would wait forever.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    // The server refuses focus to a window that is not viewable, hence the wait for MapNotify.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    // Returns once the server has handled the requests so far, so whoever reads the line below
    // finds the focus request already processed.
    XSync(display, False);
    std::printf("window %lu\n", window);
    std::fflush(stdout);
    waitForStdinToClose();
    return 0;
}

int grabKeyboard(Display* display) {
    // The grab is refused while another client holds one. A hundred tries 20 ms apart give it
    // about two seconds before status 1.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime) == GrabSuccess) {
            XSync(display, False);
            std::printf("grabbed\n");
            std::fflush(stdout);
            waitForStdinToClose();
            return 0;
        }
        usleep(20000);
    }
    return 1;
}

int grabHotKey(Display* display, unsigned altMask) {
    const KeyCode key = XKeysymToKeycode(display, XK_p);
    // XGrabKey() has no result to check: if another client already has the combination, an X error
    // arrives. XSync() below brings it in before "grabbed" is printed, and Xlib's default handler
    // ends the process.
    XGrabKey(display, key, ControlMask | altMask | Mod4Mask, DefaultRootWindow(display), True, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    waitForStdinToClose();
    return 0;
}

int pressKey(Display* display, const char* keysym, const char* note) {
    const KeyCode key = XKeysymToKeycode(display, keysym != nullptr ? XStringToKeysym(keysym) : XK_z);
    // Declared outside the branch so that the note object lives until stdin closes, not just until
    // the key is noted.
    std::optional<vantorel::x11::HeldKeysNote> held;
    if (note != nullptr) {
        held.emplace(note);
        const int keys[] = {key};
        // Noted before the press, so the key is never down without having been noted.
        held->holding(keys);
    }
    // No matching release follows. The server does not undo a fake press when the client leaves,
    // so the key stays down after exit until something else releases it.
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XSync(display, False);
    std::printf("pressed\n");
    std::fflush(stdout);
    waitForStdinToClose();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display || argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    // Stays 2 for an unknown mode or for "window" without both names, the same status as for a
    // missing display or mode.
    int status = 2;
    if (mode == "window" && argc >= 4) {
        status = window(display, argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    } else if (mode == "grab-keyboard") {
        status = grabKeyboard(display);
    } else if (mode == "press-key") {
        status = pressKey(display, argc >= 3 ? argv[2] : nullptr, argc >= 4 ? argv[3] : nullptr);
    } else if (mode == "grab-hotkey") {
        // The mask says which modifier carries Alt in the grab: Mod3 on request, otherwise the
        // usual Mod1.
        status = grabHotKey(display, argc >= 3 && std::strcmp(argv[2], "mod3") == 0 ? Mod3Mask : Mod1Mask);
    }
    XCloseDisplay(display);
    return status;
}
