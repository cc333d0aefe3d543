#pragma once

#include <QObject>

#include <memory>

namespace vantorel {

class AppScenes;
class LiveServices;
class QuitSignals;
class ReceiverController;

// The thin shell around the one controller: turns the application's start, reopen and quit
// into the controller's operations. GUI thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

  public:
    AppDelegate();
    ~AppDelegate() override;

    ReceiverController& controller() { return *controller_; }
    AppScenes& scenes() { return *scenes_; }

    // Before the event loop: the taskbar presence follows the setting before any window shows;
    // the launch itself runs on the loop's first turn.
    void willFinishLaunching();
    void didFinishLaunching();
    // Another start of the app: the main window comes up.
    void reopen();
    // Marks the controller as terminating and leaves the event loop, and any modal's, at once.
    void quit();
    // After the event loop: the controller's shut-down.
    void willTerminate();

  private:
    std::unique_ptr<LiveServices> services_;
    std::unique_ptr<ReceiverController> controller_;
    std::unique_ptr<AppScenes> scenes_;
    std::unique_ptr<QuitSignals> signals_;
    bool terminated_ = false;
};

} // namespace vantorel
