#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vantorel {

// Where delayed work waits before it joins its queue. The live queue keeps its own steady
// clock; tests inject a manual timeline. `start` may be called from any thread, at most once,
// and is harmless after the queue is gone.
class QueueTimeline {
  public:
    virtual ~QueueTimeline() = default;
    virtual void after(std::chrono::milliseconds delay, std::function<void()> start) = 0;
};

// A small single-thread executor: work runs one item at a time, in the order it was queued,
// on the queue's own thread. Destroying the queue runs the work already queued, drops delayed
// work that is not yet due and joins the thread; it must not be destroyed from its own work.
class SerialQueue {
  public:
    using Work = std::function<void()>;

    explicit SerialQueue(std::string label, std::shared_ptr<QueueTimeline> timeline = nullptr);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    void async(Work work);
    // Queues `work` once `delay` has passed; delayed items that fall due together keep their
    // scheduling order.
    void asyncAfter(std::chrono::milliseconds delay, Work work);
    // Runs `work` on the queue after everything queued before it and waits for it. Called from
    // the queue's own work it would wait for itself, so it runs `work` in place instead.
    void sync(Work work);

    // True on the queue's thread.
    bool isCurrent() const;

  private:
    class State;
    std::shared_ptr<State> state_;
    std::shared_ptr<QueueTimeline> timeline_;
};

} // namespace vantorel
