#pragma once

#include <mutex>
#include <utility>

namespace vantorel {

// A value that is only ever touched under its own lock. Shared by reference (hold it in a
// shared_ptr or as a member); the lock is not re-entrant, so a body never calls withLock on the
// same box again, and never calls out (callbacks, network, waits) while it runs.
template <typename Value> class Protected {
  public:
    explicit Protected(Value value) : value_(std::move(value)) {}

    Protected(const Protected&) = delete;
    Protected& operator=(const Protected&) = delete;

    template <typename Body> decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(value_);
    }

  private:
    Value value_;
    std::mutex lock_;
};

} // namespace vantorel
