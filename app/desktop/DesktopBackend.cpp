#include "app/desktop/DesktopBackend.h"

#include "app/desktop/wayland/WaylandServices.h"
#include "app/desktop/x11/X11Services.h"
#include "platform/x11/FakeKeyboard.h"

#include <QtGlobal>

#include <cstdlib>
#include <string_view>

namespace vantorel::DesktopBackend {

bool sessionIsWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') ||
           (type != nullptr && std::string_view(type) == "wayland");
}

void keepWindowsOnX11() {
    if (sessionIsWayland() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
}

void install(ControllerServices& services, std::function<void(bool)> setActivationPolicy,
             std::function<bool()> passwordFieldFocused) {
    if (!sessionIsWayland()) {
        // A run of an earlier start that was killed between a key's press and its release left
        // the key down, and the server repeats it into the window in front until it comes up.
        // Only those: other programs type through the same fake keyboard.
        x11::FakeKeyboard::releaseKeysLeftDown(X11Services::heldKeysNoteFile());
    }
    X11Services::Pieces x11 =
        X11Services::install(services, std::move(setActivationPolicy), std::move(passwordFieldFocused));
    if (sessionIsWayland()) {
        WaylandServices::install(services, std::move(x11.frontmost), std::move(x11.secureInput),
                                 std::move(x11.layouts), std::move(x11.turn));
    }
}

} // namespace vantorel::DesktopBackend
