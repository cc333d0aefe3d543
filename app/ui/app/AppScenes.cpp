#include "app/ui/app/AppScenes.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/tray/TrayIcon.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

namespace vantorel {

AppScenes::AppScenes(ReceiverController& controller, Services services, QObject* parent)
    : QObject(parent), controller_(controller), services_(std::move(services)) {
    if (!services_.makeMainWindow) {
        services_.makeMainWindow = placeholderMainWindow;
    }
}

AppScenes::~AppScenes() = default;

std::unique_ptr<QMainWindow> AppScenes::placeholderMainWindow(ReceiverController&) {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QObject::tr("Vantorel"));
    window->resize(1060, 720);
    auto* label = new QLabel(QObject::tr("Vantorel"), window.get());
    label->setAlignment(Qt::AlignCenter);
    window->setCentralWidget(label);
    return window;
}

void AppScenes::install() {
    controller_.setOpenMainWindowAction([this] { showMainWindow(); });
    controller_.setOpenSettingsAction([this] { showSettings(); });
    tray_ = std::make_unique<TrayIcon>(controller_, services_.trayCommands,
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
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void AppScenes::showSettings() {
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindow>(controller_, services_.settings);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

bool AppScenes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_.get() && event->type() == QEvent::Close && event->isAccepted()) {
        controller_.mainWindowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantorel
