#pragma once

#include "protocol/support/Protected.h"

#include <utility>

namespace vantorel {

// Records, across threads, that something has happened once and for all.
class OnceFlag {
  public:
    OnceFlag() : state_(false) {}

    // Runs body only for the first caller, after the lock is released, so the body may take
    // other locks or use this flag again (which then does nothing). Returns whether it ran.
    template <typename Body> bool run(Body&& body) {
        bool first = state_.withLock([](bool& fired) { return !std::exchange(fired, true); });
        if (first) {
            std::forward<Body>(body)();
        }
        return first;
    }

  private:
    Protected<bool> state_;
};

} // namespace vantorel
