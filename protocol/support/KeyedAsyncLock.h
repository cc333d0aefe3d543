#pragma once

#include "protocol/support/Continuation.h"
#include "protocol/support/Protected.h"

#include <asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace vantorel {

// An asynchronous lock per text key. Waiters are served in arrival order and the key passes
// straight from the holder to the next waiter; waiting cannot be cancelled. Any coroutine may
// use it; each acquire is paired with exactly one release of the same key. It must outlive its
// waiters.
class KeyedAsyncLock {
  public:
    // Returns once the caller holds the key; never on the releaser's stack.
    asio::awaitable<void> acquire(std::string key);
    // Hands the key to the oldest waiter, or frees it. A key that is not held is ignored; the
    // holder is not checked.
    void release(const std::string& key);

    // Whether anyone holds the key (for tests and diagnostics).
    bool isHeld(const std::string& key);

  private:
    void enqueue(const std::string& key, Continuation<> waiter);

    Protected<std::unordered_map<std::string, std::deque<Continuation<>>>> holders_{{}};
};

} // namespace vantorel
