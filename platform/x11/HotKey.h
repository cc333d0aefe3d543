#pragma once

#include "platform/x11/Executor.h"
#include "platform/x11/X11Connection.h"

#include "core/base/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::x11 {

// The system-wide pause key, `pauseHotKey` (Control+Alt+Super+P): a passive grab of the P key position on the
// root window, also with Caps Lock, Num Lock and the level-3 modifier on. A press runs the action
// on the GUI thread; everything else here belongs to the GUI thread too.
class HotKey {
  public:
    explicit HotKey(Executor mainThread, Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"),
                    const std::string& displayName = {});
    // Unregisters.
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // Undoes an earlier registration, keeps `action` and grabs the key. False when the display
    // cannot be reached (logged as an error) or another client holds the combination (logged as
    // taken; the listening connection stays until unregister()).
    bool registerHotKey(std::function<void()> action);
    void unregister();
    bool isRegistered() const { return isRegistered_; }

  private:
    class Listener;

    Executor mainThread_;
    Logger logger_;
    std::string displayName_;
    std::function<void()> action_;
    std::unique_ptr<Listener> listener_;
    bool isRegistered_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace vantorel::x11
