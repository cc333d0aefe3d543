#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace vantorel {

// Delayed work on the GUI thread. Live: single-shot Qt timers; tests: a manual clock.
class Scheduler {
  public:
    // The handle of one scheduled piece of work. Dropping or replacing it cancels the work, so
    // an owner that keeps its handles never sees its work run after it is gone.
    class Task {
      public:
        Task() = default;
        explicit Task(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
        Task(Task&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
        Task& operator=(Task&& other) noexcept {
            if (this != &other) {
                cancel();
                cancel_ = std::exchange(other.cancel_, {});
            }
            return *this;
        }
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        ~Task() { cancel(); }

        // Harmless after the work ran.
        void cancel() {
            if (std::function<void()> cancel = std::exchange(cancel_, {})) {
                cancel();
            }
        }
        explicit operator bool() const { return static_cast<bool>(cancel_); }

      private:
        std::function<void()> cancel_;
    };

    virtual ~Scheduler() = default;

    // Runs `work` once on the GUI thread after `delay`, unless the returned task is cancelled
    // first. Called on the GUI thread.
    [[nodiscard]] virtual Task schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace vantorel
