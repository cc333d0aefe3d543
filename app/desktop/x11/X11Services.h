#pragma once

#include "app/controller/ControllerServices.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vantorel {

class KeyboardLayouts;
class KeyboardTurn;
namespace x11 {
class FrontmostTracker;
class SecureInputProbe;
} // namespace x11

// The desktop pieces of an X11 session: typing through XTest, the app in front, the key map,
// trust and the pause key, all over the X server that the app's windows use.
namespace X11Services {

// What a Wayland session keeps of them: the X apps, grabs and the key map stay on Xwayland.
struct Pieces {
    std::shared_ptr<x11::FrontmostTracker> frontmost;
    std::shared_ptr<x11::SecureInputProbe> secureInput;
    std::shared_ptr<KeyboardLayouts> layouts;
    // Between the typing and this app's popups.
    std::shared_ptr<KeyboardTurn> turn;
};

// Where the typing notes the keys it holds down on this display: the runtime folder's; empty
// without one.
std::filesystem::path heldKeysNoteFile();

// Sets the desktop-facing members of `services`. `passwordFieldFocused` counts as secure input
// too, for password fields that grab nothing.
Pieces install(ControllerServices& services, std::function<void(bool)> setActivationPolicy,
               std::function<bool()> passwordFieldFocused);

} // namespace X11Services
} // namespace vantorel
