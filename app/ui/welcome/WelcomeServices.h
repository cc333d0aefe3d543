#pragma once

#include <functional>

class QWidget;

namespace vantorel {

class ReceiverController;

// What the welcome flow does beyond the controller's fields and operations. Each member left
// empty gets its live default when the flow is made.
struct WelcomeServices {
    // Asks the session to let the app type, and applies the answer: on X11 a new look at the
    // server, on Wayland the desktop's dialog. The default asks through the controller.
    std::function<void()> requestAccessibility;
    // Turns the login item on; a failure is logged and shown, and the controller's state read
    // again either way.
    std::function<void(bool)> setLoginItemEnabled;
    // Whether the app runs from a place it can open at login from.
    std::function<bool()> launchLocationIsNormal;
    // The pair page's pairing panel (QR code, instructions, phase) and its link buttons, both
    // following the controller's offer by themselves.
    std::function<QWidget*(ReceiverController&, QWidget* parent)> makePairingPanel;
    std::function<QWidget*(ReceiverController&, QWidget* parent)> makeLinkButtons;

    // Every empty member filled with its live default.
    static WelcomeServices withLiveDefaults(ReceiverController& controller, WelcomeServices services);
};

} // namespace vantorel
