/*
 * Drives a tick by re-arming a one-shot timer: start posts schedule to the strand, the wait ends
 * in fired, and fired runs the tick and schedules again. The next wait begins after the tick
 * returns, so with a 1 s interval a 0.2 s tick starts about every 1.2 s.
 */
#include "protocol/support/RepeatingTimer.h"

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

std::chrono::steady_clock::duration clampedInterval(std::chrono::duration<double> interval) {
    double seconds = interval.count();
    if (std::isnan(seconds)) {
        // std::clamp would let NaN through, and casting NaN to an integer tick count is undefined.
        seconds = 0;
    }
    // A zero interval would spin; anything beyond a day is never reached by a session.
    seconds = std::clamp(seconds, 0.001, 86400.0);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace

std::shared_ptr<RepeatingTimer> RepeatingTimer::start(const ConnectionStrand& strand,
                                                      std::chrono::duration<double> interval,
                                                      std::function<void()> tick) {
    auto timer = std::make_shared<RepeatingTimer>(Token{}, strand, interval, std::move(tick));
    asio::post(strand, [timer] { timer->schedule(); });
    return timer;
}

RepeatingTimer::RepeatingTimer(Token, const ConnectionStrand& strand, std::chrono::duration<double> interval,
                               std::function<void()> tick)
    : strand_(strand), interval_(clampedInterval(interval)), tick_(std::move(tick)), timer_(strand) {}

void RepeatingTimer::schedule() {
    if (std::lock_guard guard(lock_); stopped_) {
        return;
    }
    timer_.expires_after(interval_);
    // The wait holds only a weak reference, so letting go of the last owner ends the timer without
    // stop().
    timer_.async_wait(asio::bind_executor(strand_, [weak = weak_from_this()](std::error_code error) {
        auto self = weak.lock();
        if (self && !error) {
            self->fired();
        }
    }));
}

void RepeatingTimer::fired() {
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        tick_();
    }
    // Outside the block above, because schedule locks the same non-recursive mutex.
    schedule();
}

void RepeatingTimer::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        tick_ = nullptr; // whatever the tick holds is let go now
    }
    // Posted because timer_ belongs to the strand; the captured reference keeps the object alive
    // until the cancel has run.
    asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
}

} // namespace vantorel
