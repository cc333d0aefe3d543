/*
 * Drives a SerialQueue from outside through async, sync, asyncAfter, isCurrent and its destructor.
 * The tests submit closures that append numbers to a vector or set a flag, then compare the result
 * with the expected order. Where a sync call comes before the read, it acts as a barrier and the
 * plain vector needs no lock; the test that polls for delayed work guards its vector with a mutex.
 * Delays follow either real time or a ManualQueueTimeline that the test moves with advance.
 */
#include "app/runtime/SerialQueue.h"

#include "ManualQueueTimeline.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkOneAtATimeInOrderOffTheCaller) {
    SerialQueue queue("test.order");
    std::vector<int> seen; // touched only on the queue, so overlapping runs would corrupt it
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::thread> producers;
    // Each value encodes its origin: item 5 of producer 2 is 2005, so value / 1000 gives the
    // producer and value % 1000 the position.
    for (int producer = 0; producer < 4; ++producer) {
        producers.emplace_back([&, producer] {
            for (int i = 0; i < 200; ++i) {
                queue.async([&, value = producer * 1000 + i] {
                    // fetch_add returns the count before the increment, so anything but 0 means
                    // another item had not yet reached its fetch_sub.
                    overlapped = overlapped || running.fetch_add(1) != 0;
                    seen.push_back(value);
                    running.fetch_sub(1);
                });
            }
        });
    }
    // After the joins all 800 items are submitted, so the sync below lines up behind them.
    for (std::thread& producer : producers) {
        producer.join();
    }
    bool onQueue = false;
    bool callerIsQueue = queue.isCurrent();
    // This also waits for the 800 items, which is what allows seen to be read without a lock.
    queue.sync([&] { onQueue = queue.isCurrent(); });

    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(callerIsQueue);
    ASSERT_EQ(seen.size(), 800u);
    // Each producer's items keep their order.
    std::vector<int> last(4, -1);
    // Producers may interleave freely. Starting last at -1 lets position 0 pass, and a repeated or
    // swapped item fails the strict comparison.
    for (int value : seen) {
        EXPECT_GT(value % 1000, last[value / 1000]);
        last[value / 1000] = value % 1000;
    }
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndRunsInPlaceFromItsOwnWork) {
    SerialQueue queue("test.sync");
    std::vector<int> seen;
    queue.async([&] {
        // Keeps the first item unfinished while the sync arrives; without waiting, 2 would land
        // before 1.
        std::this_thread::sleep_for(20ms);
        seen.push_back(1);
    });
    queue.sync([&] {
        seen.push_back(2);
        // Waiting on itself would never return.
        queue.sync([&] { seen.push_back(3); });
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, FailingWorkIsLoggedAndLaterWorkStillRuns) {
    testing::LogCapture log;
    SerialQueue queue("test.failure");
    queue.async([] { throw std::runtime_error("disk on fire"); });
    // sync hands the exception to its caller, while the async failure above is looked for in the
    // log.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("sync failure"); }), std::runtime_error);
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.contains("queue", "test.failure: work failed: disk on fire"));
}

TEST(SerialQueue, DelayedWorkRunsWhenDueInDeadlineOrder) {
    SerialQueue queue("test.after");
    std::mutex lock;
    std::vector<int> seen;
    const auto record = [&](int value) {
        // value is copied because record's parameter is gone by the time the work runs.
        return [&, value] {
            std::lock_guard guard(lock);
            seen.push_back(value);
        };
    };
    const auto start = std::chrono::steady_clock::now();
    // Submission order differs from deadline order: 1 is due at once, 2 and 22 at 30 ms, 3 at 60
    // ms.
    queue.asyncAfter(60ms, record(3));
    queue.asyncAfter(30ms, record(2));
    queue.async(record(1));
    queue.asyncAfter(30ms, record(22)); // same deadline later: after its twin
    // Polls because a sync does not wait for work that is not yet due. The lock is released before
    // each sleep so the closures can append.
    while (true) {
        {
            std::lock_guard guard(lock);
            if (seen.size() == 4) {
                break;
            }
        }
        // Turns a lost item into a failure instead of an endless loop.
        ASSERT_LT(std::chrono::steady_clock::now() - start, 5s);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 22, 3}));
}

TEST(SerialQueue, DestructionRunsQueuedWorkAndDropsWorkNotYetDue) {
    auto timeline = std::make_shared<testing::ManualQueueTimeline>();
    std::atomic<int> immediate = 0;
    std::atomic<bool> delayedRan = false;
    std::atomic<bool> injectedRan = false;
    {
        SerialQueue queue("test.teardown");
        queue.async([&] { std::this_thread::sleep_for(10ms); });
        for (int i = 0; i < 5; ++i) {
            queue.async([&] { ++immediate; });
        }
        queue.asyncAfter(1h, [&] { delayedRan = true; });
        SerialQueue manual("test.manual", timeline);
        manual.asyncAfter(500ms, [&] { injectedRan = true; });
        // The one-hour item is not counted, because its queue was built without this timeline.
        EXPECT_EQ(timeline->pending(), 1u);
    }
    // The manual timeline outlives its queue; starting the item then is harmless.
    timeline->advance(1s);
    EXPECT_EQ(immediate, 5);
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(injectedRan);
}

// The thread sleeps towards a delayed item's deadline when the queue goes: the item is dropped
// under it, and its captured state may queue more work as it is released.
TEST(SerialQueue, DestructionWhileWaitingForDelayedWorkEndsCleanly) {
    // Serves as a probe: released turns true once the last reference to the captured state goes.
    struct QueuesOnRelease {
        SerialQueue* queue;
        std::atomic<bool>* released;
        ~QueuesOnRelease() {
            if (queue != nullptr) {
                queue->async([] {});
            }
            *released = true;
        }
    };
    for (const bool queuesOnRelease : {false, true}) {
        SCOPED_TRACE(queuesOnRelease ? "queues on release" : "plain");
        std::atomic<bool> released = false;
        {
            SerialQueue queue("test.waiting");
            auto state = std::make_shared<QueuesOnRelease>(queuesOnRelease ? &queue : nullptr, &released);
            queue.asyncAfter(1h, [state = std::move(state)] {});
            // Once this returns, the thread is running and has no due work left.
            queue.sync([] {});
            std::this_thread::sleep_for(20ms); // into the timed wait
        }
        EXPECT_TRUE(released);
    }
}

TEST(SerialQueue, InjectedTimelineDecidesWhenDelayedWorkJoins) {
    auto timeline = std::make_shared<testing::ManualQueueTimeline>();
    SerialQueue queue("test.timeline", timeline);
    std::vector<int> seen;
    queue.asyncAfter(500ms, [&] { seen.push_back(2); });
    queue.async([&] { seen.push_back(1); });
    queue.sync([] {});
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_EQ(timeline->waiting(), std::vector<std::chrono::milliseconds>{500ms});
    // One millisecond short of the 500 ms deadline, so the item must stay out; the next advance
    // reaches it exactly.
    timeline->advance(499ms);
    queue.sync([] {});
    EXPECT_EQ(seen, std::vector<int>{1});
    timeline->advance(1ms);
    queue.sync([] {});
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace vantorel
