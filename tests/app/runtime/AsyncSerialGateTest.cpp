/*
 * Tests a gate that lets one holder in at a time and queues the others. The tests hold the gate
 * themselves, start threads that block in acquire, and use the queue length to know when a thread
 * is really waiting before they release or stop anything. That makes the order of arrival certain
 * without relying on sleeps. Each successful acquire must be paired with one release, and an
 * acquire that returns false must not be.
 */
#include "app/runtime/AsyncSerialGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `gate` has `count` queued waiters.
void waitForQueue(const AsyncSerialGate& gate, std::size_t count) {
    // The deadline turns a waiter that never arrives into a failure instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gate.queueLength() != count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "queue never reached " << count;
        std::this_thread::sleep_for(1ms);
    }
}

TEST(AsyncSerialGateTest, FreeGateIsTakenAtOnceAndFreedByRelease) {
    AsyncSerialGate gate;
    std::stop_source stopped;
    stopped.request_stop();
    // Taken without waiting, even by a caller whose stop is already requested.
    ASSERT_TRUE(gate.acquire(stopped.get_token()));
    gate.release();
    gate.acquire();
    gate.release();
    EXPECT_EQ(gate.queueLength(), 0u);
}

TEST(AsyncSerialGateTest, WaitersAreAdmittedInArrivalOrder) {
    AsyncSerialGate gate;
    gate.acquire();

    std::mutex orderLock;
    // Guarded by `orderLock` rather than by the gate, so a gate that let two threads in would give
    // a wrong order and not a data race.
    std::vector<int> order;
    std::vector<std::jthread> threads;
    constexpr int waiters = 6;
    for (int i = 0; i < waiters; ++i) {
        // Alternate both kinds of acquire; each enters the queue before the next starts.
        threads.emplace_back([&, i](std::stop_token stop) {
            if (i % 2 == 0) {
                gate.acquire();
            } else {
                ASSERT_TRUE(gate.acquire(stop));
            }
            {
                std::lock_guard guard(orderLock);
                order.push_back(i);
            }
            gate.release();
        });
        // Thread 0 must be queued before thread 1 starts, and so on; otherwise the system's
        // scheduling would decide the arrival order.
        waitForQueue(gate, static_cast<std::size_t>(i + 1));
    }
    // One release sets off the whole chain, since each admitted thread releases in turn.
    gate.release();
    // Destroying the threads joins them, so `order` can be read below without its lock.
    threads.clear();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(gate.queueLength(), 0u);
    gate.acquire(); // free again
    gate.release();
}

TEST(AsyncSerialGateTest, StopWhileWaitingLeavesTheQueueAndTheNextWaiterGetsTheGate) {
    AsyncSerialGate gate;
    gate.acquire();

    // Starts at -1 so that "not returned yet" differs from a refused acquire (0) and a granted one
    // (1).
    std::atomic<int> stoppedResult{-1};
    std::jthread cancelled([&](std::stop_token stop) { stoppedResult = gate.acquire(stop); });
    waitForQueue(gate, 1);
    std::atomic<bool> laterAdmitted{false};
    std::jthread later([&] {
        gate.acquire();
        laterAdmitted = true;
        gate.release();
    });
    waitForQueue(gate, 2);

    cancelled.request_stop();
    cancelled.join();
    EXPECT_EQ(stoppedResult, 0);
    EXPECT_EQ(gate.queueLength(), 1u);
    // The test still holds the gate, so the departure of the first waiter must not admit the
    // second.
    EXPECT_FALSE(laterAdmitted);

    gate.release(); // must go to `later`, not to the waiter that left
    later.join();
    EXPECT_TRUE(laterAdmitted);
    EXPECT_EQ(gate.queueLength(), 0u);
}

TEST(AsyncSerialGateTest, UncancellableAcquireWaitsForItsTurn) {
    AsyncSerialGate gate;
    gate.acquire();
    std::atomic<bool> admitted{false};
    std::jthread waiter([&] {
        gate.acquire(); // no stop token: a stop request on the thread changes nothing
        admitted = true;
        gate.release();
    });
    waitForQueue(gate, 1);
    waiter.request_stop();
    // Gives a wrong admission time to show itself before the check.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(admitted);
    gate.release();
    waiter.join();
    EXPECT_TRUE(admitted);
}

TEST(AsyncSerialGateTest, HoldersNeverOverlapUnderContentionWithStops) {
    AsyncSerialGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> admissions{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 300; ++round) {
                    std::stop_source source;
                    // Mixes in tokens that are already stopped. Thread 3 in round 11 gives 14 % 7
                    // == 0, and as the round is odd it passes that token to acquire; in round 4
                    // the token is stopped too, but the even round doesn't use it.
                    if ((t + round) % 7 == 0) {
                        source.request_stop();
                    }
                    // The plain acquire returns nothing, so the comma expression supplies true for
                    // it.
                    bool held = (round % 2 == 0) ? (gate.acquire(), true) : gate.acquire(source.get_token());
                    if (!held) {
                        continue;
                    }
                    // fetch_add returns the earlier count; anything but 0 means another thread was
                    // inside at the same moment.
                    if (inside.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    ++admissions;
                    inside.fetch_sub(1);
                    gate.release();
                }
            });
        }
    }
    EXPECT_EQ(overlaps, 0);
    // Guards against an empty pass: without admissions, no overlap could have been seen.
    EXPECT_GT(admissions, 0);
    EXPECT_EQ(gate.queueLength(), 0u);
}

} // namespace
} // namespace vantorel
