/*
 * Checks a lock with one queue per key, using coroutines that hold a key until the test releases
 * them. All of them run on the test's own thread, and only while it drives the io_context, so
 * plain flags are enough to pass state between test and tasks.
 */
#include "protocol/support/KeyedAsyncLock.h"

#include "support/LoopbackSupport.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using looptest::driveFor;

// Runs the io_context until the condition holds; false when it does not within the limit.
template <typename Condition>
bool driveUntil(asio::io_context& io, Condition condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // An io_context that has run out of work stays stopped, and its run calls return at once until
    // it is restarted.
    io.restart();
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        // Runs at most one handler before the condition is looked at again, so the loop ends close
        // to the moment it becomes true.
        io.run_one_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A task that holds the key until the test lets it go.
struct Holder {
    bool holding = false;
    // Set by the test; the other two flags are set by the task.
    bool letGo = false;
    bool done = false;
};

// The key is taken by value because the coroutine outlives the call that made it. The lock, holder
// and order are references and must outlive the task.
asio::awaitable<void> hold(KeyedAsyncLock& lock, std::string key, Holder& holder, std::vector<int>& order,
                           int name) {
    co_await lock.acquire(key);
    holder.holding = true;
    order.push_back(name);
    while (!holder.letGo) {
        co_await looptest::sleepFor(std::chrono::milliseconds(1));
    }
    // Cleared before the release, so that two holders of one key never show `holding` together.
    holder.holding = false;
    lock.release(key);
    holder.done = true;
}

TEST(KeyedAsyncLock, ServesWaitersOfAKeyInArrivalOrder) {
    asio::io_context io;
    KeyedAsyncLock lock;
    std::vector<int> order;
    Holder holders[3];
    asio::co_spawn(io, hold(lock, "device", holders[0], order, 0), asio::detached);
    ASSERT_TRUE(driveUntil(io, [&] { return holders[0].holding; }));
    for (int i = 1; i < 3; ++i) {
        asio::co_spawn(io, hold(lock, "device", holders[i], order, i), asio::detached);
        // Lets this task reach its acquire before the next is spawned, which fixes the order of
        // arrival.
        driveFor(io, std::chrono::milliseconds(5));
    }
    EXPECT_EQ(order, std::vector<int>{0});
    holders[0].letGo = true;
    ASSERT_TRUE(driveUntil(io, [&] { return holders[1].holding; }));
    // Gives the third task time to get in wrongly, if the release had woken more than one waiter.
    driveFor(io, std::chrono::milliseconds(5));
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_FALSE(holders[2].holding);
    holders[1].letGo = true;
    ASSERT_TRUE(driveUntil(io, [&] { return holders[2].holding; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(lock.isHeld("device"));
    holders[2].letGo = true;
    EXPECT_TRUE(driveUntil(io, [&] { return holders[2].done; }));
    EXPECT_FALSE(lock.isHeld("device"));
}

TEST(KeyedAsyncLock, DifferentKeysNeverBlockEachOther) {
    asio::io_context io;
    KeyedAsyncLock lock;
    std::vector<int> order;
    Holder a;
    Holder b;
    asio::co_spawn(io, hold(lock, "a", a, order, 1), asio::detached);
    asio::co_spawn(io, hold(lock, "b", b, order, 2), asio::detached);
    // Both tasks hold at the same moment, before either is let go. If the keys shared one lock,
    // this would time out.
    EXPECT_TRUE(driveUntil(io, [&] { return a.holding && b.holding; }));
    a.letGo = b.letGo = true;
    EXPECT_TRUE(driveUntil(io, [&] { return a.done && b.done; }));
}

TEST(KeyedAsyncLock, ReleaseOfAFreeKeyIsIgnoredAndTheKeyCanBeTakenAgainAtOnce) {
    asio::io_context io;
    KeyedAsyncLock lock;
    lock.release("nobody");
    EXPECT_FALSE(lock.isHeld("nobody"));
    looptest::run(io, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            co_await lock.acquire("k");
            lock.release("k");
        }
    }());
    EXPECT_FALSE(lock.isHeld("k"));
}

} // namespace
} // namespace vantorel
