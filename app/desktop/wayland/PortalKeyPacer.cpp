/*
 * Both key calls meet in one routine that picks, key by key, how to wait: for the key's events on
 * the X server, or for a fixed sleep after sending. The caller's thread is blocked meanwhile,
 * which is what spaces the keys.
 */
#include "app/desktop/wayland/PortalKeyPacer.h"

#include <thread>

namespace vantorel {

using RawKey = wayland::XwaylandKeyDelivery::RawKey;

PortalKeyPacer::PortalKeyPacer(std::function<bool()> frontOnX,
                               std::shared_ptr<wayland::XwaylandKeyDelivery> delivery, Sleep sleep)
    : frontOnX_(std::move(frontOnX)), delivery_(std::move(delivery)), sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    }
    // From here on a null pointer alone means that every key gets the gap.
    if (delivery_ && !delivery_->usable()) {
        delivery_.reset();
    }
}

bool PortalKeyPacer::keysym(std::uint32_t keysym, bool pressed, const Send& send) {
    // Runs only after the null check on the delivery, so it may use the pointer unchecked.
    return paced([&] { return delivery_->keysymEvents(keysym, pressed); }, send);
}

bool PortalKeyPacer::keycode(std::uint32_t evdevCode, bool pressed, const Send& send) {
    return paced([&] { return wayland::XwaylandKeyDelivery::keycodeEvents(evdevCode, pressed); }, send);
}

bool PortalKeyPacer::paced(const std::function<std::vector<RawKey>()>& expected, const Send& send) {
    if (delivery_ && frontOnX_()) {
        const std::vector<RawKey> events = expected();
        if (!events.empty()) {
            // Tells a refused call from one that went out but was not seen arriving; deliver
            // answers false for both.
            bool sent = false;
            const Send tracked = [&] { return sent = send(); };
            if (delivery_->deliver(tracked, events, std::chrono::steady_clock::now() + xArrivalLimit)) {
                return true;
            }
            // Unless the window in front changed meanwhile: the key went to a native one.
            if (!sent || frontOnX_()) {
                return false;
            }
            // The key is already out, so this must not fall through to the send below, which would
            // type it twice.
            sleep_(nativeGap);
            return true;
        }
    }
    if (!send()) {
        return false;
    }
    sleep_(nativeGap);
    return true;
}

void PortalKeyPacer::runEnded() {
    if (delivery_) {
        delivery_->watchEnd();
    }
}

} // namespace vantorel
