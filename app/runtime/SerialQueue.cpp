/*
 * Runs queued work one item at a time on a thread the queue owns. Callers on other threads put
 * work into a ready list, or into a map ordered by due time, under one mutex; the thread moves due
 * items to the ready list and performs them with the mutex released. With a timeline given,
 * delayed work waits there instead and joins the ready list when the timeline fires. Destruction
 * drops work still waiting in the map, finishes what is ready, then joins the thread.
 */
#include "app/runtime/SerialQueue.h"

#include "core/base/Log.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

class SerialQueue::State {
  public:
    explicit State(std::string label) : label_(std::move(label)) {}

    void start() {
        thread_ = std::thread([this] { run(); });
        // Written after the thread starts, yet before the constructor returns and work can be
        // pushed; the mutex taken by push() and run() then makes it visible to work that asks
        // isCurrent().
        threadId_ = thread_.get_id();
    }

    void stop() {
        std::map<Key, Work> dropped;
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            dropped.swap(delayed_);
        }
        wake_.notify_all();
        // Off the lock, as in run(): a destructor of captured state may queue more work.
        dropped.clear();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void push(Work work) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
            ready_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

    void pushAt(Clock::time_point due, Work work) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
            // The order number keeps keys unique: with the due time alone, emplace would discard a
            // second item due at the same instant.
            delayed_.emplace(Key{due, nextOrder_++}, std::move(work));
        }
        // Wakes the thread even for work due later, since the new item may be due before the one
        // it is waiting for.
        wake_.notify_one();
    }

    bool isCurrent() const { return std::this_thread::get_id() == threadId_; }

    const std::string label_;

  private:
    struct Key {
        Clock::time_point due;
        std::uint64_t order;
        bool operator<(const Key& other) const {
            return due != other.due ? due < other.due : order < other.order;
        }
    };

    void run() {
        std::unique_lock guard(lock_);
        while (true) {
            const Clock::time_point now = Clock::now();
            // Due items go behind those already ready: if an item falls due at 100 ms while work
            // runs until 120 ms, one pushed at 90 ms still goes first.
            while (!delayed_.empty() && delayed_.begin()->first.due <= now) {
                ready_.push_back(std::move(delayed_.begin()->second));
                delayed_.erase(delayed_.begin());
            }
            if (!ready_.empty()) {
                Work work = std::move(ready_.front());
                ready_.pop_front();
                guard.unlock();
                perform(work);
                // Captured state is released off the lock: a destructor may queue more work.
                work = nullptr;
                guard.lock();
                continue;
            }
            // Tested only once the ready list is empty, so work accepted before stop() still runs.
            if (stopping_) {
                return;
            }
            if (delayed_.empty()) {
                // Needs no predicate: the loop checks everything again after a wake, spurious or
                // not.
                wake_.wait(guard);
            } else {
                // A copy: the wait reads its deadline again after waking, when stop() may have
                // emptied the map.
                const Clock::time_point due = delayed_.begin()->first.due;
                wake_.wait_until(guard, due);
            }
        }
    }

    void perform(const Work& work) const {
        // One failing item must not take the queue's thread, and every later item, with it.
        try {
            work();
        } catch (const std::exception& error) {
            Logger("dev.uzuvazi.vidurido.mac", "queue").fault(label_ + ": work failed: " + error.what());
        } catch (...) {
            Logger("dev.uzuvazi.vidurido.mac", "queue").fault(label_ + ": work failed");
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Work> ready_;
    std::map<Key, Work> delayed_;
    std::uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

SerialQueue::SerialQueue(std::string label, std::shared_ptr<QueueTimeline> timeline)
    : state_(std::make_shared<State>(std::move(label))), timeline_(std::move(timeline)) {
    state_->start();
}

SerialQueue::~SerialQueue() {
    state_->stop();
}

const std::string& SerialQueue::label() const {
    return state_->label_;
}

void SerialQueue::async(Work work) {
    state_->push(std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, Work work) {
    if (!timeline_) {
        state_->pushAt(Clock::now() + delay, std::move(work));
        return;
    }
    // Holds the state weakly, so a pending timeline entry does not keep it alive after the queue
    // is gone.
    timeline_->after(delay, [weak = std::weak_ptr<State>(state_), work = std::move(work)]() mutable {
        if (const std::shared_ptr<State> state = weak.lock()) {
            state->push(std::move(work));
        }
    });
}

void SerialQueue::sync(Work work) {
    // Waiting here for the queue's own thread would deadlock, so nested work runs at once, ahead
    // of queued items.
    if (state_->isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Capturing locals by reference relies on get() below blocking until the work ends; it also
    // rethrows the work's exception to the caller, so perform() does not log it.
    state_->push([&work, &done] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const {
    return state_->isCurrent();
}

} // namespace vantorel
