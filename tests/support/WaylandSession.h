#pragma once

// The Wayland session that tests/with-services starts when asked (VANTOREL_WAYLAND=1): headless
// mutter with Xwayland and the stand-in desktop portal, on the runner's session bus. The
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

    // The session the runner started; none without one (check the "wayland" service first).
    static std::optional<WaylandSession> fromEnvironment();

    // This process's environment as a program in the session sees it ("NAME=VALUE"): the
    // variables above, and XDG_SESSION_TYPE=wayland, as a Wayland desktop sets them.
    std::vector<std::string> childEnvironment() const;
    // The same variables set in this process, for a test whose own Qt application or typing
    // backend must run in the session; call it before the application is made.
    void enter() const;
};

} // namespace vantorel::testing
