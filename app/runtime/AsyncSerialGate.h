#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>

namespace vantorel {

// Admits one holder at a time, strictly in arrival order. Output runs are plain blocking
// code on worker threads, so waiting blocks the calling thread (never the GUI thread).
// Every successful acquire is paired with exactly one release by the holder.
class AsyncSerialGate {
  public:
    AsyncSerialGate() = default;
    AsyncSerialGate(const AsyncSerialGate&) = delete;
    AsyncSerialGate& operator=(const AsyncSerialGate&) = delete;

    // Waits for the gate and ignores cancellation: returns only once the caller holds it.
    void acquire();

    // Waits for the gate unless `stop` is requested first. True: the caller holds the gate.
    // False: the stop came first, the caller left the queue and must not release.
    [[nodiscard]] bool acquire(std::stop_token stop);

    // Hands the gate to the oldest waiter, or frees it when nobody waits.
    void release();

    // How many callers wait (not counting the holder).
    std::size_t queueLength() const;

  private:
    bool enqueueOrTake(std::uint64_t& ticket); // lock_ held

    mutable std::mutex lock_;
    // Shared by all waiters and notified after the lock is dropped; it lives as long as the
    // gate, so a woken waiter may leave while release still touches it.
    std::condition_variable_any turn_;
    bool busy_ = false;
    std::uint64_t nextTicket_ = 0;
    // Oldest first. release() moves the head into `admitted_`, keeping busy_ set, so a
    // newcomer queues behind the waiters instead of overtaking them.
    std::deque<std::uint64_t> waiters_;
    std::uint64_t admitted_ = 0;
    bool hasAdmitted_ = false;
};

} // namespace vantorel
