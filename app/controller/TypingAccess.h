#pragma once

namespace vantorel {

// How this session lets the app type into other apps, as the welcome step and the overview
// tell it. On X11 the server decides once; on Wayland the desktop grants a remote-desktop
// keyboard through its portal, asks the user for it, and may end it later.
struct TypingAccess {
    enum class Route { x11, portal };
    enum class State {
        granted,
        // Wayland: not asked yet in this run.
        notAsked,
        // Wayland: the desktop's portal is not on the bus yet (at login it often comes after
        // the app) or is starting again; typing goes on by itself when it comes.
        waitingForDesktop,
        // Wayland: the desktop is asking the user.
        asking,
        // Wayland: the user or the desktop said no.
        refused,
        // Wayland: the desktop ended a granted session.
        ended,
        // No way to type here: no XTEST, or no portal with a keyboard.
        unavailable,
    };

    Route route = Route::x11;
    State state = State::unavailable;
    // Wayland: the desktop keeps the grant for later runs; otherwise it asks once per run.
    bool grantKept = false;

    bool operator==(const TypingAccess&) const = default;
};

} // namespace vantorel
