#pragma once

#include "app/controller/ControllerServices.h"

#include <functional>

namespace vantorel {

// The one place that picks the display server's backend from the session the app runs in.
namespace DesktopBackend {

// From the environment ($WAYLAND_DISPLAY, $XDG_SESSION_TYPE).
bool sessionIsWayland();

// Before the application object is made: the app's windows use the X server, unless the user
// chose a platform.
void keepWindowsOnX11();

// Sets the desktop-facing members of `services` (typing, the app in front, the key map, trust,
// the session's watchers); `services.defaults` and `services.pasteboard` must be set.
void install(ControllerServices& services, std::function<void(bool)> setActivationPolicy,
             std::function<bool()> passwordFieldFocused);

} // namespace DesktopBackend
} // namespace vantorel
