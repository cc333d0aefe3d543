/*
 * Completes a set of hooks: those the caller supplied stay as they are, and each empty one gets a
 * default, so a single hook can be replaced alone. The two that act on the controller later hold
 * it weakly and do nothing once it is gone. The widget makers capture nothing and use the
 * controller passed at each call.
 */
#include "app/ui/welcome/WelcomeServices.h"

#include "app/controller/ReceiverController.h"
#include "app/services/LaunchLocation.h"
#include "app/ui/pairing/PairingLinkButtons.h"
#include "app/ui/pairing/PairingPanel.h"

#include <QPointer>

namespace vantorel {

WelcomeServices WelcomeServices::withLiveDefaults(ReceiverController& controller, WelcomeServices services) {
    // QPointer becomes null when the controller is destroyed; a plain reference captured in the
    // lambdas would dangle if a hook outlived it.
    QPointer<ReceiverController> guarded(&controller);
    if (!services.requestAccessibility) {
        // X11 has no prompt and no settings page for this: asking is checking again. On Wayland
        // the desktop shows its own dialog.
        services.requestAccessibility = [guarded] {
            if (guarded) {
                guarded->requestAccessibility();
            }
        };
    }
    if (!services.setLoginItemEnabled) {
        services.setLoginItemEnabled = [guarded](bool enabled) {
            if (guarded) {
                guarded->setLoginItemEnabled(enabled);
            }
        };
    }
    if (!services.launchLocationIsNormal) {
        services.launchLocationIsNormal = [] {
            return !Translocation::isTranslocated(Translocation::runningLocation());
        };
    }
    if (!services.makePairingPanel) {
        services.makePairingPanel = [](ReceiverController& controller, QWidget* parent) -> QWidget* {
            return new PairingPanel(controller, 240, parent);
        };
    }
    if (!services.makeLinkButtons) {
        services.makeLinkButtons = [](ReceiverController& controller, QWidget* parent) -> QWidget* {
            return new PairingLinkButtons(controller, parent);
        };
    }
    return services;
}

} // namespace vantorel
