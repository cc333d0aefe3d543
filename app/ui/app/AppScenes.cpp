#include "app/ui/app/AppScenes.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/main/MainWindow.h"
#include "app/ui/pairing/PairingSheet.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/tray/TrayHost.h"
#include "app/ui/tray/TrayIcon.h"
#include "app/ui/welcome/WelcomeFlow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace vantorel {

AppScenes::AppScenes(ReceiverController& controller, Services services, QObject* parent)
    : QObject(parent), controller_(controller), services_(std::move(services)) {
    if (!services_.makeMainWindow) {
        services_.makeMainWindow = liveMainWindow;
    }
    // An application shortcut fires only while a window that carries its action is visible;
    // the main window may be closed, so every window of the app carries them once it is active.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (window != nullptr && widget->windowHandle() == window) {
                carryShortcuts(*widget);
            }
        }
    });
}

void AppScenes::carryShortcuts(QWidget& window) {
    // A menu (or a toolbar, or a window whose right-click lists its actions) shows every action
    // it holds as an item of its own: the window it opened from carries the shortcuts for it.
    if (!menuCommands_ || qobject_cast<QMenu*>(&window) != nullptr ||
        qobject_cast<QToolBar*>(&window) != nullptr || window.contextMenuPolicy() == Qt::ActionsContextMenu) {
        return;
    }
    for (QAction* action : menuCommands_->actions()) {
        if (!action->shortcut().isEmpty() && !window.actions().contains(action)) {
            window.addAction(action);
        }
    }
}

std::unique_ptr<QMainWindow> AppScenes::liveMainWindow(ReceiverController& controller) {
    MainWindowServices services;
    services.makePairingSheet = [](ReceiverController& controller, QWidget* parent) -> QDialog* {
        return new PairingSheet(controller, parent);
    };
    services.makeWelcomeFlow = [](ReceiverController& controller, QWidget* parent) -> QWidget* {
        return new WelcomeFlow(controller, parent);
    };
    services.windowWillClose = [&controller] { controller.mainWindowWillClose(); };
    services.presentPairing = [&controller] { controller.presentPairing(); };
    services.removeDevice = [&controller](const TrustedDevice& device) { controller.removeDevice(device); };
    services.showSaveFailedAlert = [&controller](const std::exception& error) {
        controller.alerts().showSaveFailedAlert(error);
    };
    return std::make_unique<MainWindow>(controller, std::move(services));
}

AppScenes::~AppScenes() = default;

void AppScenes::install() {
    controller_.setOpenMainWindowAction([this] { showMainWindow(); });
    controller_.setOpenSettingsAction([this] { showSettings(); });
}

void AppScenes::installTray() {
    trayHost_ = std::make_unique<TrayHost>();
    // A host that goes away must not take the only way back with it.
    connect(trayHost_.get(), &TrayHost::presenceChanged, this, [this](bool present) {
        if (!present && mainWindow_ && !mainWindow_->isVisible() && !controller_.isTerminating()) {
            mainWindow_->showMinimized();
        }
    });
    tray_ = std::make_unique<TrayIcon>(controller_, *trayHost_, services_.trayCommands,
                                       std::make_shared<SystemTextClipboard>(),
                                       [this] { controller_.showMainWindow(); });
}

void AppScenes::showMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = services_.makeMainWindow(controller_);
        mainWindow_->setObjectName("main");
        mainWindow_->installEventFilter(this);
        if (services_.makeMenuCommands) {
            menuCommands_ = services_.makeMenuCommands(controller_);
            menuCommands_->install(*mainWindow_->menuBar(), *mainWindow_);
        }
    }
    // show() leaves a minimised window in the taskbar.
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool AppScenes::hasTrayHost() const {
    return trayHost_ && trayHost_->isPresent();
}

bool AppScenes::eventFilter(QObject* watched, QEvent* event) {
    // Without a tray the closed main window would leave nothing to click: it stays in the
    // taskbar, minimised, once it has closed (the close still runs, pairing ends as usual).
    if (event->type() == QEvent::Close && watched == mainWindow_.get() && trayHost_ && !hasTrayHost()) {
        QTimer::singleShot(0, mainWindow_.get(), [this] {
            if (!mainWindow_->isVisible() && !controller_.isTerminating()) {
                mainWindow_->showMinimized();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

void AppScenes::showSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindow>(controller_, services_.settings);
        carryShortcuts(*settingsWindow_);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

} // namespace vantorel
