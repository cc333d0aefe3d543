#pragma once

#include "platform/wayland/XwaylandKeyDelivery.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantorel {

// Lets a key call to the desktop portal go only once the one before it has reached the window
// in front. The portal answers a call before the desktop has handed its key on, and keys that
// follow too closely can still overtake it on the way (a release before its press leaves the
// key down, and it repeats). Into an X window (on Xwayland) each call waits until the X server
// shows its keys; a native Wayland window tells nothing, so each call is followed by a gap.
// Used from the output run's thread.
class PortalKeyPacer {
  public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    using Send = std::function<bool()>;

    // After a key call into a native window. Measured on GNOME 43's own portal stack (the
    // portal's threads, its GNOME back end, mutter) on 8 cores at a load of about 30: keys
    // 3 ms apart came reordered now and then, 5 ms apart never in 30 runs of 2,000 characters;
    // twice that is the margin for a busier machine.
    static constexpr std::chrono::milliseconds nativeGap{10};
    // How long a key sent to an X window may take to show on the X server; past it, with an X
    // window still in front, the key is taken for lost and the run stops.
    static constexpr std::chrono::milliseconds xArrivalLimit{3000};

    // `frontOnX`: whether an X window is in front now. `delivery` may be null or unusable
    // (no Xwayland): every key then gets the gap.
    PortalKeyPacer(std::function<bool()> frontOnX, std::shared_ptr<wayland::XwaylandKeyDelivery> delivery,
                   Sleep sleep = {});

    // Sends one key call through `send` and returns once its key has arrived, as far as can
    // be known; false when the call failed, or an X window in front never got the key.
    bool keysym(std::uint32_t keysym, bool pressed, const Send& send);
    bool keycode(std::uint32_t evdevCode, bool pressed, const Send& send);
    // A run is over: the desktop's keys are no longer watched.
    void runEnded();

  private:
    bool paced(const std::function<std::vector<wayland::XwaylandKeyDelivery::RawKey>()>& expected,
               const Send& send);

    std::function<bool()> frontOnX_;
    std::shared_ptr<wayland::XwaylandKeyDelivery> delivery_;
    Sleep sleep_;
};

} // namespace vantorel
