#pragma once

#include "app/runtime/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vantorel::testing {

// A timeline for delayed queue work that moves only when the test says so. Safe to schedule on
// from the queue's thread while the test advances it.
class ManualQueueTimeline final : public QueueTimeline {
  public:
    void after(std::chrono::milliseconds delay, std::function<void()> start) override {
        std::lock_guard guard(lock_);
        entries_.push_back(Entry{now_ + delay, nextOrder_++, std::move(start)});
    }

    // Hands to their queues, in order, the items that fall due within `duration`. They run
    // on the queue afterwards: follow with a `sync` to wait for them.
    void advance(std::chrono::milliseconds duration) {
        std::vector<Entry> due;
        {
            std::lock_guard guard(lock_);
            now_ += duration;
            const auto split = std::stable_partition(entries_.begin(), entries_.end(),
                                                     [this](const Entry& entry) { return entry.due > now_; });
            due.assign(std::make_move_iterator(split), std::make_move_iterator(entries_.end()));
            entries_.erase(split, entries_.end());
        }
        std::sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        for (Entry& entry : due) {
            entry.start();
        }
    }

    std::size_t pending() const {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

    // Delays of the items still waiting, measured from now, soonest first.
    std::vector<std::chrono::milliseconds> waiting() const {
        std::lock_guard guard(lock_);
        std::vector<std::chrono::milliseconds> delays;
        for (const Entry& entry : entries_) {
            delays.push_back(entry.due - now_);
        }
        std::sort(delays.begin(), delays.end());
        return delays;
    }

  private:
    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> start;
    };

    mutable std::mutex lock_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;
};

} // namespace vantorel::testing
