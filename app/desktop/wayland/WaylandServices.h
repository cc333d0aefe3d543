#pragma once

#include "app/controller/ControllerServices.h"

#include <memory>

namespace vantorel {

class KeyboardLayouts;
class KeyboardTurn;

namespace x11 {
class FrontmostTracker;
class SecureInputProbe;
} // namespace x11

// What changes when the desktop session is Wayland: typing, trust and the app in front go
// through the desktop (its portal, its accessibility bus); the app's own windows, the
// clipboard and the key map stay on the X server that the session runs beside it (Xwayland).
namespace WaylandServices {

// Replaces the X11 output pieces of `services` by the Wayland ones; `services.session`,
// `services.defaults` and `services.pasteboard` must be set. `turn` is the X11 pieces' own.
void install(ControllerServices& services, std::shared_ptr<x11::FrontmostTracker> frontmost,
             std::shared_ptr<x11::SecureInputProbe> secureInput, std::shared_ptr<KeyboardLayouts> layouts,
             std::shared_ptr<KeyboardTurn> turn);

} // namespace WaylandServices
} // namespace vantorel
