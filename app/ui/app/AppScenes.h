#pragma once

#include "app/ui/settings/SettingsServices.h"
#include "app/ui/tray/MenuBarView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMainWindow;
class QWidget;

namespace vantorel {

class AppMenuCommands;
class ReceiverController;
class SettingsWindow;
class TrayHost;
class TrayIcon;

// The app's three scenes over the one controller: the main window (one at most, made when it
// is first needed and again after it was closed), the settings window and the tray panel.
class AppScenes final : public QObject {
    Q_OBJECT

  public:
    using MainWindowFactory = std::function<std::unique_ptr<QMainWindow>(ReceiverController&)>;

    struct Services {
        MainWindowFactory makeMainWindow;
        SettingsServices settings;
        MenuBarCommands trayCommands;
        std::function<void()> quit;
        // The app menu's own services; the scenes fill in settings and quit.
        std::function<std::unique_ptr<AppMenuCommands>(ReceiverController&)> makeMenuCommands;
    };

    AppScenes(ReceiverController& controller, Services services, QObject* parent = nullptr);
    ~AppScenes() override;

    // Hands the window actions to the controller.
    void install();
    // The tray item; after the main window, which the user waits for first.
    void installTray();
    void showMainWindow();
    void showSettings();
    QMainWindow* mainWindow() const { return mainWindow_.get(); }
    SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
    TrayIcon* tray() const { return tray_.get(); }
    // Whether the desktop shows tray items now; false before the tray is installed.
    bool hasTrayHost() const;

    // The main window wired to the controller's operations and the pairing sheet.
    static std::unique_ptr<QMainWindow> liveMainWindow(ReceiverController& controller);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void carryShortcuts(QWidget& window);

    ReceiverController& controller_;
    Services services_;
    std::unique_ptr<QMainWindow> mainWindow_;
    std::unique_ptr<AppMenuCommands> menuCommands_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::unique_ptr<TrayHost> trayHost_;
    std::unique_ptr<TrayIcon> tray_;
};

} // namespace vantorel
