#include "app/ui/app/AppDelegate.h"

#include "app/controller/ReceiverController.h"
#include "app/services/LaunchLocation.h"
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/app/AppScenes.h"
#include "app/ui/app/LiveServices.h"
#include "app/ui/app/QuitSignals.h"
#include "app/ui/kit/ReadablePalette.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace vantorel {

AppDelegate::AppDelegate() {
    new ReadablePalette(this);
    LiveServices::AppHooks hooks;
    hooks.quit = [this] { quit(); };
    hooks.activate = [this] {
        if (QMainWindow* window = scenes_ ? scenes_->mainWindow() : nullptr; window && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    };
    // The main window follows the setting itself, shown or not in the taskbar.
    hooks.setActivationPolicy = [](bool) {};
    services_ = std::make_unique<LiveServices>(std::move(hooks));
    auto loginService = services_->loginService();
    auto sound = services_->sound();
    controller_ = std::make_unique<ReceiverController>(services_->take());

    AppScenes::Services scenes;
    scenes.settings = SettingsServices::live(*controller_, loginService, sound);
    scenes.trayCommands.presentPairing = [this] { controller_->presentPairing(); };
    scenes.trayCommands.showMainWindow = [this] { controller_->showMainWindow(); };
    scenes.trayCommands.quit = [this] { quit(); };
    scenes.quit = [this] { quit(); };
    scenes.makeMenuCommands = [this](ReceiverController& controller) {
        return std::make_unique<AppMenuCommands>(
            controller,
            AppMenuCommands::Services::live([this] { controller_->showSettings(); }, [this] { quit(); }));
    };
    scenes_ = std::make_unique<AppScenes>(*controller_, std::move(scenes));
    signals_ = std::make_unique<QuitSignals>([this] { quit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { controller_->setIsTerminating(true); });
}

AppDelegate::~AppDelegate() {
    willTerminate();
    // Windows first: they observe the controller.
    scenes_.reset();
    controller_.reset();
    services_.reset();
}

void AppDelegate::willFinishLaunching() {
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, this, [this] { didFinishLaunching(); });
}

void AppDelegate::didFinishLaunching() {
    // Linux cannot move the app, so the gate always lets the launch go on.
    const bool needsMove = Translocation::isTranslocated(Translocation::runningLocation());
    if (!controller_->alerts().offerMoveToApplications(needsMove)) {
        return;
    }
    controller_->launch();
    if (controller_->isTerminating()) {
        return;
    }
    scenes_->install();
    scenes_->showMainWindow();
    QTimer::singleShot(0, this, [this] { scenes_->installTray(); });
}

void AppDelegate::reopen() {
    controller_->showMainWindow();
}

void AppDelegate::quit() {
    controller_->setIsTerminating(true);
    // Not QCoreApplication::quit(): that asks every window to close first, and an open alert
    // without a cancel button refuses, so the request would be dropped. exit() leaves every
    // event loop, a modal's nested one included; the modal then answers as if closed unanswered.
    QCoreApplication::exit(0);
}

void AppDelegate::willTerminate() {
    if (terminated_) {
        return;
    }
    terminated_ = true;
    controller_->setIsTerminating(true);
    controller_->terminate();
}

} // namespace vantorel
