#include "app/runtime/AsyncSerialGate.h"

#include <algorithm>

namespace vantorel {

// Under the lock: takes a free gate at once (true), or queues the caller (false).
bool AsyncSerialGate::enqueueOrTake(std::uint64_t& ticket) {
    if (!busy_) {
        busy_ = true;
        return true;
    }
    ticket = nextTicket_++;
    waiters_.push_back(ticket);
    return false;
}

void AsyncSerialGate::acquire() {
    std::unique_lock lock(lock_);
    std::uint64_t ticket = 0;
    if (enqueueOrTake(ticket)) {
        return;
    }
    turn_.wait(lock, [&] { return hasAdmitted_ && admitted_ == ticket; });
    hasAdmitted_ = false;
}

bool AsyncSerialGate::acquire(std::stop_token stop) {
    std::unique_lock lock(lock_);
    std::uint64_t ticket = 0;
    if (enqueueOrTake(ticket)) {
        return true;
    }
    if (turn_.wait(lock, stop, [&] { return hasAdmitted_ && admitted_ == ticket; })) {
        hasAdmitted_ = false;
        return true;
    }
    // Stopped before our turn: leave the queue so the gate never passes to a waiter
    // that is gone.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
    return false;
}

void AsyncSerialGate::release() {
    {
        std::lock_guard guard(lock_);
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        admitted_ = waiters_.front();
        hasAdmitted_ = true;
        waiters_.pop_front();
    }
    turn_.notify_all();
}

std::size_t AsyncSerialGate::queueLength() const {
    std::lock_guard guard(lock_);
    return waiters_.size();
}

} // namespace vantorel
