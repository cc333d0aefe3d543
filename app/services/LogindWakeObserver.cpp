/*
 * Passes the monitor's sleep signals on to a handler, but only those that mark waking up.
 */
#include "app/services/LogindWakeObserver.h"

#include "core/base/Log.h"

namespace vantorel {

LogindWakeObserver::LogindWakeObserver(std::string busAddress) : monitor_(std::move(busAddress)) {}

void LogindWakeObserver::observeWake(std::function<void()> handler) {
    std::string error;
    const bool started = monitor_.start(
        [handler = std::move(handler)](bool sleeping) {
            // The callback also runs with true before sleep, which is not a wake.
            if (!sleeping && handler) {
                handler();
            }
        },
        &error);
    // A failed start is only logged; the caller is not told.
    if (!started) {
        static const Logger log("dev.uzuvazi.vidurido.mac", "system");
        log.error("cannot hear the computer wake from sleep: " + error);
    }
}

void LogindWakeObserver::removeWakeObserver() {
    monitor_.stop();
}

} // namespace vantorel
