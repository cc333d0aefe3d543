#include "app/desktop/x11/X11Services.h"

#include "app/desktop/x11/OwnKeyboardGrab.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"
#include "app/desktop/x11/X11Desktop.h"
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/desktop/x11/X11Session.h"
#include "app/runtime/XdgPaths.h"
#include "platform/x11/AccessibilityMonitor.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/InputSourceSwitcher.h"
#include "platform/x11/KeyLayout.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vantorel::X11Services {

std::filesystem::path heldKeysNoteFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') {
        return {};
    }
    const char* display = std::getenv("DISPLAY");
    std::string name = "held-keys-" + std::string(display != nullptr ? display : "");
    std::replace(name.begin(), name.end(), '/', '_');
    return std::filesystem::path(runtime) / appIdentifier / name;
}

Pieces install(ControllerServices& services, std::function<void(bool)> setActivationPolicy,
               std::function<bool()> passwordFieldFocused) {
    auto frontmost = std::make_shared<x11::FrontmostTracker>();
    auto layout = std::make_shared<x11::KeyLayout>(X11Session::onGuiThread);
    auto layouts = std::make_shared<X11KeyboardLayouts>(layout, std::make_shared<x11::InputSourceSwitcher>());
    auto poster = std::make_shared<x11::KeyPoster>();
    if (const std::filesystem::path note = heldKeysNoteFile(); !note.empty()) {
        poster->noteHeldKeysIn(std::make_shared<x11::HeldKeysNote>(note));
    }
    // Qt's grab for an open menu or panel of this app is no password prompt.
    auto ownGrab = std::make_unique<OwnKeyboardGrab>();
    std::shared_ptr<KeyboardTurn> turn = ownGrab->turn();
    auto secureInput = std::make_shared<x11::SecureInputProbe>(
        std::string(), std::move(passwordFieldFocused), ownGrab->reader(),
        [poster] { return poster->othersHeldKeyboardAtLastPress(); });

    // An X server's extensions are fixed for its life and the app ends with its display, so one
    // look is exact; asking again would open a connection to the server on every scan.
    services.accessibilityTrusted = [trusted = x11::AccessibilityMonitor::isProcessTrusted()] {
        return trusted;
    };
    services.desktop = std::make_shared<X11Desktop>(frontmost, secureInput, services.accessibilityTrusted,
                                                    [turn] { return turn->held(); });
    services.keyboardLayouts = layouts;
    // XTest keys are in the server once their post returned: a popup needs no drain after them.
    services.keyPoster =
        std::make_shared<TurnTakingKeyPoster>(std::make_shared<X11KeyEventPoster>(poster), turn);
    services.typingRunFinished = [poster] { poster->finishRun(); };
    services.session = std::make_shared<X11Session>(frontmost, layout, layouts,
                                                    std::move(setActivationPolicy), std::move(ownGrab));
    return Pieces{std::move(frontmost), std::move(secureInput), std::move(layouts), std::move(turn)};
}

} // namespace vantorel::X11Services
