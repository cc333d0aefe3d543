#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace vantorel {

// A value behind a mutex. Each access holds the lock for one short function; never call
// back into other components, wait or do I/O inside it: copy out, release, then work.
template <class T> class Locked {
  public:
    Locked() requires std::is_default_constructible_v<T>
    = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs `access` with the value under the lock and returns what it returns.
    template <class F> decltype(auto) withLock(F&& access) {
        std::lock_guard guard(lock_);
        return std::forward<F>(access)(value_);
    }

    template <class F> decltype(auto) withLock(F&& access) const {
        std::lock_guard guard(lock_);
        return std::forward<F>(access)(std::as_const(value_));
    }

    T load() const {
        std::lock_guard guard(lock_);
        return value_;
    }

    void store(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }

  private:
    T value_{};
    mutable std::mutex lock_;
};

} // namespace vantorel
