#include "app/desktop/x11/X11Services.h"

#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "app/desktop/x11/X11Desktop.h"
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/desktop/x11/X11Session.h"
#include "platform/x11/AccessibilityMonitor.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/InputSourceSwitcher.h"
#include "platform/x11/KeyLayout.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

namespace vantorel::X11Services {

Pieces install(ControllerServices& services, std::function<void(bool)> setActivationPolicy,
               std::function<bool()> passwordFieldFocused) {
    auto frontmost = std::make_shared<x11::FrontmostTracker>();
    auto layout = std::make_shared<x11::KeyLayout>(X11Session::onGuiThread);
    auto layouts = std::make_shared<X11KeyboardLayouts>(layout, std::make_shared<x11::InputSourceSwitcher>());
    auto poster = std::make_shared<x11::KeyPoster>();
    // Qt's grab for an open menu or panel of this app is no password prompt.
    auto ownGrab = std::make_unique<OwnKeyboardGrab>();
    auto secureInput = std::make_shared<x11::SecureInputProbe>(std::string(), std::move(passwordFieldFocused),
                                                               ownGrab->reader());

    // An X server's extensions are fixed for its life and the app ends with its display, so one
    // look is exact; asking again would open a connection to the server on every scan.
    services.accessibilityTrusted = [trusted = x11::AccessibilityMonitor::isProcessTrusted()] {
        return trusted;
    };
    services.desktop = std::make_shared<X11Desktop>(frontmost, secureInput, services.accessibilityTrusted);
    services.keyboardLayouts = layouts;
    services.keyPoster = std::make_shared<X11KeyEventPoster>(poster);
    services.typingRunFinished = [poster] { poster->finishRun(); };
    services.session = std::make_shared<X11Session>(frontmost, layout, layouts,
                                                    std::move(setActivationPolicy), std::move(ownGrab));
    return Pieces{std::move(frontmost), std::move(secureInput), std::move(layouts)};
}

} // namespace vantorel::X11Services
