#include "app/ui/welcome/WelcomeServices.h"

#include "app/controller/Alerts.h"
#include "app/controller/AutostartLoginService.h"
#include "app/controller/LaunchLocation.h"
#include "app/controller/LoginItem.h"
#include "app/controller/ReceiverController.h"
#include "app/runtime/XdgPaths.h"
#include "app/ui/pairing/PairingLinkButtons.h"
#include "app/ui/pairing/PairingPanel.h"
#include "app/ui/system/LoginItemsFolder.h"
#include "app/ui/system/MessageBoxAlertPresenter.h"
#include "core/base/Log.h"
#include "platform/x11/AccessibilityMonitor.h"

#include <QApplication>
#include <QPointer>

#include <memory>
#include <string>

namespace vantorel {
namespace {

// The controller's own trust change: the field, what phones see, and the first step left
// behind once typing works.
void applyTrust(ReceiverController& controller, bool trusted) {
    controller.setAccessibilityTrusted(trusted);
    controller.updateRuntime(
        [trusted](RuntimeState::Values& values) { values.accessibilityTrusted = trusted; });
    if (trusted && controller.showsWelcome() && controller.welcomeStep() == WelcomeStep::accessibility) {
        controller.setWelcomeStep(WelcomeStep::localNetwork);
    }
}

} // namespace

WelcomeServices WelcomeServices::withLiveDefaults(ReceiverController& controller, WelcomeServices services) {
    QPointer<ReceiverController> guarded(&controller);
    if (!services.requestAccessibility) {
        // Linux has no prompt and no settings page for this: asking is checking again.
        services.requestAccessibility = [guarded] {
            if (guarded) {
                applyTrust(*guarded, x11::AccessibilityMonitor::isProcessTrusted());
            }
        };
    }
    if (!services.setLoginItemEnabled) {
        auto service = std::make_shared<AutostartLoginService>();
        services.setLoginItemEnabled = [guarded, service](bool enabled) {
            try {
                LoginItem::setEnabled(*service, enabled, Translocation::runningLocation());
            } catch (const std::exception& error) {
                static const Logger log(appIdentifier, "app");
                log.error(std::string("login item change failed: ") + error.what());
                MessageBoxAlertPresenter presenter(QApplication::activeWindow());
                Alerts(presenter, [] { openLoginItemsFolder(); }).showLoginItemAlert(error);
            }
            if (guarded) {
                guarded->setLoginItemState(LoginItem::stateFor(service->status()));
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
