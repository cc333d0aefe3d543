#pragma once

#include "app/controller/ControllerServices.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <functional>
#include <memory>
#include <thread>

namespace vantorel {

class AccessibleFocusTracker;
class HUDController;
class TimerScheduler;

// The live pieces of the desktop, the disk and the network that the controller is built over,
// and the network thread its server runs on. Outlives the controller.
class LiveServices {
  public:
    struct AppHooks {
        // Asks the application to quit through its normal path.
        std::function<void()> quit;
        // Brings the app's windows to the front.
        std::function<void()> activate;
        // In and out of the taskbar.
        std::function<void(bool regular)> setActivationPolicy;
    };

    explicit LiveServices(AppHooks hooks);
    ~LiveServices();
    LiveServices(const LiveServices&) = delete;
    LiveServices& operator=(const LiveServices&) = delete;

    // Hands out the controller's services; once.
    ControllerServices take();

    HUDController& hud() { return *hudController_; }
    std::shared_ptr<LoginService> loginService() const { return loginService_; }
    std::shared_ptr<SoundPlayer> sound() const { return sound_; }
    static std::filesystem::path supportDirectory();

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread network_;
    std::shared_ptr<TimerScheduler> scheduler_;
    std::unique_ptr<AccessibleFocusTracker> focus_;
    std::unique_ptr<HUDController> hudController_;
    std::shared_ptr<LoginService> loginService_;
    std::shared_ptr<SoundPlayer> sound_;
    ControllerServices services_;
};

} // namespace vantorel
