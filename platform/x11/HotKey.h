#pragma once

#include "platform/x11/Executor.h"
#include "platform/x11/X11Connection.h"

#include "core/base/Log.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::x11 {

// The system-wide pause key, `pauseHotKey` (Control+Alt+Super+P): a passive grab of the P key
// position on the root window, also with Caps Lock, Num Lock and the level-3 modifier on. A press
// runs the action on the GUI thread; everything else here belongs to the GUI thread too. When the
// keyboard mapping changes (setxkbmap, a new modifier map) the key is grabbed again where Alt,
// Super and P are now.
class HotKey {
  public:
    // A burst of mapping changes leads to one fresh grab, this long after the last of them.
    static constexpr std::chrono::milliseconds remapDebounce{100};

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
    // Whether the combination is grabbed now.
    bool isRegistered() const { return isRegistered_; }
    // Runs when a grab after a mapping change made the key available or no longer available.
    void setOnAvailabilityChange(std::function<void(bool)> handler) {
        onAvailabilityChange_ = std::move(handler);
    }

  private:
    class Listener;

    // The outcome of a grab after a mapping change, from the listener of `generation`.
    void regrabbed(std::uint64_t generation, int status);

    Executor mainThread_;
    Logger logger_;
    std::string displayName_;
    std::function<void()> action_;
    std::function<void(bool)> onAvailabilityChange_;
    std::unique_ptr<Listener> listener_;
    // Tells the current listener's reports from those of one already replaced.
    std::uint64_t generation_ = 0;
    bool isRegistered_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace vantorel::x11
