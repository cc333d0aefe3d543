/*
 * Grants each text key to one holder at a time and parks later callers until the key is passed on.
 * An entry in the map means the key is held, and its deque lists the waiters without the holder.
 * Both acquiring and releasing pick the continuation under the lock and resume it afterwards.
 */
#include "protocol/support/KeyedAsyncLock.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace vantorel {

asio::awaitable<void> KeyedAsyncLock::acquire(std::string key) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this, key = std::move(key)](auto handler) {
            // The executor is read here, before the handler is moved into the continuation.
            ConnectionStrand strand =
                asio::make_strand(asio::any_io_executor(asio::get_associated_executor(handler)));
            enqueue(key, Continuation<>(std::move(handler), std::move(strand)));
        },
        asio::use_awaitable);
}

void KeyedAsyncLock::enqueue(const std::string& key, Continuation<> waiter) {
    Continuation<> proceeding = holders_.withLock([&](auto& holders) {
        auto [entry, inserted] = holders.try_emplace(key);
        if (inserted) {
            return std::move(waiter);
        }
        entry->second.push_back(std::move(waiter));
        return Continuation<>();
    });
    // Resumed outside the lock, and never on this stack: the caller may acquire again at once.
    proceeding.resume();
}

void KeyedAsyncLock::release(const std::string& key) {
    Continuation<> next = holders_.withLock([&](auto& holders) {
        const auto entry = holders.find(key);
        if (entry == holders.end()) {
            return Continuation<>();
        }
        if (entry->second.empty()) {
            holders.erase(entry);
            return Continuation<>();
        }
        // The entry stays in the map, so a newcomer queues behind the waiters and cannot slip in
        // during the hand-over.
        Continuation<> first = std::move(entry->second.front());
        entry->second.pop_front();
        return first;
    });
    next.resume();
}

bool KeyedAsyncLock::isHeld(const std::string& key) {
    return holders_.withLock([&](const auto& holders) { return holders.contains(key); });
}

} // namespace vantorel
