#pragma once

// The Wayland sessions that tests/with-services starts when asked (VANTOREL_WAYLAND=1): headless
// mutter with Xwayland and the stand-in desktop portal, on the runner's session bus; and GNOME's
// shell with its real portal, on a bus of its own. The
// runner leaves DISPLAY and XAUTHORITY on its Xvfb and WAYLAND_DISPLAY unset, so the X11 tests
// run as before; a program meant to run in the Wayland session gets its variables from here.

#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

struct WaylandSession {
    std::string waylandDisplay; // the Wayland socket's name in XDG_RUNTIME_DIR: WAYLAND_DISPLAY
    std::string xDisplay;       // Xwayland's display (":N"): DISPLAY
    std::string xAuthority;     // Xwayland's cookie file: XAUTHORITY
    // A session with a bus of its own (GNOME's, below): its DBUS_SESSION_BUS_ADDRESS and
    // XDG_RUNTIME_DIR (where waylandDisplay is); empty for the runner's own.
    std::string sessionBus;
    std::string runtimeDir;
    std::string accessibilityBus; // its accessibility bus, when it has its own

    // The session the runner started; none without one (check the "wayland" service first).
    static std::optional<WaylandSession> fromEnvironment();
    // GNOME's own shell and portal, which the runner starts beside it (the "gnome" service); none
    // when it did not come up, and gnomeProblem() says why.
    static std::optional<WaylandSession> gnomeFromEnvironment();
    static std::string gnomeProblem();

    // This process's environment as a program in the session sees it ("NAME=VALUE"): the
    // variables above, and XDG_SESSION_TYPE=wayland, as a Wayland desktop sets them (GNOME's
    // also its bus, runtime folder and XDG_CURRENT_DESKTOP).
    std::vector<std::string> childEnvironment() const;
    // The same variables set in this process, for a test whose own Qt application or typing
    // backend must run in the session; call it before the application is made.
    void enter() const;
};

} // namespace vantorel::testing
