/*
 * Has eight threads append to one locked vector, then checks that no append was lost and that
 * load, store and the const withLock agree.
 */
#include "app/runtime/Locked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vantorel {
namespace {

TEST(LockedTest, ConcurrentReadModifyWritesAreNotLost) {
    Locked<std::vector<int>> values;
    {
        // The enclosing block joins the threads before the result is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 1000; ++i) {
                    values.withLock([&](std::vector<int>& list) { list.push_back(t); });
                }
            });
        }
    }
    const std::vector<int> copy = values.load();
    EXPECT_EQ(copy.size(), 8000u);
    // A const reference selects the withLock whose callback receives a const list.
    const Locked<std::vector<int>>& view = values;
    EXPECT_EQ(view.withLock([](const std::vector<int>& list) { return list.size(); }), 8000u);
    values.store({1, 2});
    EXPECT_EQ(values.load(), (std::vector<int>{1, 2}));
}

} // namespace
} // namespace vantorel
