/*
 * Provides the live clock's sleep, which a stop request cuts short.
 */
#include "app/output/OutputClock.h"

#include <condition_variable>
#include <mutex>

namespace vantorel {

void ContinuousOutputClock::sleep(std::chrono::milliseconds duration, std::stop_token stop) {
    if (duration <= std::chrono::milliseconds::zero() || stop.stop_requested()) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so spurious wakeups keep waiting; only the timeout or `stop`
    // ends it.
    wake.wait_for(lock, stop, duration, [] { return false; });
}

} // namespace vantorel
