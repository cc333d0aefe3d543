#pragma once

#include "protocol/support/ConnectionStrand.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vantorel {

// Calls a tick on a strand every interval, the first one interval after the start, until
// stopped. Once stop() has returned no tick runs any more: one in progress on another thread
// is waited for, so a tick must not stop its own timer.
class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
    struct Token {};

  public:
    static std::shared_ptr<RepeatingTimer>
    start(const ConnectionStrand& strand, std::chrono::duration<double> interval, std::function<void()> tick);

    RepeatingTimer(Token, const ConnectionStrand& strand, std::chrono::duration<double> interval,
                   std::function<void()> tick);
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void stop();

  private:
    void schedule(); // on the strand
    void fired();

    ConnectionStrand strand_;
    const std::chrono::steady_clock::duration interval_;
    std::function<void()> tick_;
    asio::steady_timer timer_; // touched on the strand only
    std::mutex lock_;          // held while a tick runs
    bool stopped_ = false;
};

} // namespace vantorel
