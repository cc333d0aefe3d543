/*
 * Runs delayed work on a virtual clock, in the thread of the caller. schedule() stores an entry
 * and returns a Task that can mark it cancelled, while advance() steps the clock from one due time
 * to the next and calls the work itself. Nothing is locked, so scheduling, cancelling and
 * advancing belong on one thread.
 */
#pragma once

#include "app/runtime/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantorel::testing {

// A scheduler on a clock that moves only when the test says so.
class ManualScheduler final : public Scheduler {
  public:
    [[nodiscard]] Task schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto entry = std::make_shared<Entry>(Entry{now_ + delay, nextOrder_++, std::move(work), false});
        entries_.push_back(entry);
        // The Task holds only a weak reference, so cancelling after the entry is gone does
        // nothing.
        return Task([weak = std::weak_ptr<Entry>(entry)] {
            if (const std::shared_ptr<Entry> cancelled = weak.lock()) {
                cancelled->cancelled = true;
            }
        });
    }

    // Runs, in order, everything that falls due within `duration`.
    void advance(std::chrono::milliseconds duration) {
        const std::chrono::milliseconds until = now_ + duration;
        while (true) {
            // Purged on every pass, because the work just run may have cancelled a later entry.
            std::erase_if(entries_, [](const auto& entry) { return entry->cancelled; });
            const auto next =
                std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                    return a->due != b->due ? a->due < b->due : a->order < b->order;
                });
            if (next == entries_.end() || (*next)->due > until) {
                break;
            }
            const std::shared_ptr<Entry> entry = *next;
            // Removed before it runs: work may schedule more, which can reallocate the vector and
            // invalidate `next`.
            entries_.erase(next);
            // Work sees its own due time as now. In advance(100ms), work due at 30 that schedules
            // 50 more is due at 80 and still runs in this call.
            now_ = entry->due;
            entry->work();
        }
        now_ = until;
    }

    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const {
        return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                      [](const auto& entry) { return !entry->cancelled; }));
    }

  private:
    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> work;
        bool cancelled;
    };

    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace vantorel::testing
