#pragma once

// Helpers for tests of the transport: coroutines run to completion on the test's own
// io_context, connections over loopback, and a scripted transport for the states loopback
// never shows.

#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/ConnectionTransport.h"
#include "protocol/transport/Frame.h"
#include "protocol/transport/FramedConnection.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorel {

inline void PrintTo(const ConnectionError& error, std::ostream* out) {
    *out << "ConnectionError(" << error.what() << ")";
}

namespace looptest {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

inline const asio::ip::address ipv4Loopback = asio::ip::make_address("127.0.0.1");
inline const asio::ip::address ipv6Loopback = asio::ip::make_address("::1");

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Runs the io_context on this thread until `done`; a test that hangs fails instead.
inline void driveUntil(asio::io_context& io, const bool& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    io.restart();
    while (!done && Clock::now() < deadline) {
        io.run_one_for(20ms);
    }
    if (!done) {
        throw std::runtime_error("the test coroutine did not finish in time");
    }
}

// Runs the io_context for a while, letting timers and network events happen.
inline void driveFor(asio::io_context& io, std::chrono::milliseconds duration) {
    io.restart();
    io.run_for(duration);
}

inline void run(asio::io_context& io, asio::awaitable<void> body) {
    bool done = false;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(body), [&](std::exception_ptr error) {
        failure = error;
        done = true;
    });
    driveUntil(io, done);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The ConnectionError the operation throws, or nothing when it succeeds. Other errors fly on.
template <typename T> asio::awaitable<std::optional<ConnectionError>> errorOf(asio::awaitable<T> operation) {
    try {
        co_await std::move(operation);
    } catch (const ConnectionError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

// What an operation ended with, so two sides can run together without one cancelling the other.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> { std::exception_ptr error; };

template <typename T> asio::awaitable<Outcome<T>> outcomeOf(asio::awaitable<T> operation) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
        } else {
            outcome.value.emplace(co_await std::move(operation));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// A failure as a ConnectionError, or nothing for success.
inline std::optional<ConnectionError> connectionErrorOf(std::exception_ptr error) {
    if (!error) {
        return std::nullopt;
    }
    return ConnectionError::from(error);
}

template <typename T> std::optional<ConnectionError> connectionErrorOf(const Outcome<T>& outcome) {
    return connectionErrorOf(outcome.error);
}

inline asio::awaitable<void> sleepFor(Clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// What a sendFrame completion reported: nothing yet, success, or its error.
struct SendRecord {
    bool called = false;
    std::exception_ptr error;

    FramedConnection::SendCompletion completion() {
        return [this](std::exception_ptr e) {
            called = true;
            error = e;
        };
    }
    std::optional<ConnectionError> connectionError() const {
        return error ? std::optional(ConnectionError::from(error)) : std::nullopt;
    }
};

inline asio::awaitable<void> sendAndWait(FramedConnection& connection, std::span<const std::uint8_t> payload,
                                         SendRecord& record) {
    connection.sendFrame(payload, record.completion());
    while (!record.called) {
        co_await sleepFor(1ms);
    }
}

// A started outgoing connection whose peer is a plain socket the test writes and reads itself.
struct RawPeer {
    std::shared_ptr<FramedConnection> connection;
    tcp::socket peer;
};

inline asio::awaitable<RawPeer> connectionWithRawPeer(const asio::ip::address& address) {
    const auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(address, 0));
    auto connection = FramedConnection::make(executor, acceptor.local_endpoint(), false);
    co_await connection->start(2s);
    tcp::socket peer = co_await acceptor.async_accept(asio::use_awaitable);
    co_return RawPeer{std::move(connection), std::move(peer)};
}

struct ConnectedPair {
    std::shared_ptr<FramedConnection> client;
    std::shared_ptr<FramedConnection> server;
};

// An outgoing connection and the one accepted from it, both started.
inline asio::awaitable<ConnectedPair> connectedPair(const asio::ip::address& address) {
    auto [client, accepted] = co_await connectionWithRawPeer(address);
    auto server = FramedConnection::make(std::move(accepted));
    co_await server->start(2s);
    co_return ConnectedPair{std::move(client), std::move(server)};
}

// The frames of the payloads back to back, as the peer's stream would carry them.
inline Bytes framesOf(std::initializer_list<std::string_view> payloads) {
    Bytes stream;
    for (const std::string_view payload : payloads) {
        const Bytes frame = Frame::encode(bytesOf(payload));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

// Runs the operation in a coroutine of its own, cancels that coroutine once the operation
// waits, and returns what it ended with, after the connection has closed.
template <typename T>
asio::awaitable<std::exception_ptr> cancelWhileWaiting(asio::awaitable<T> operation,
                                                       FramedConnection& connection) {
    asio::cancellation_signal signal;
    std::optional<std::exception_ptr> outcome;
    asio::co_spawn(co_await asio::this_coro::executor, std::move(operation),
                   asio::bind_cancellation_slot(
                       signal.slot(), [&](std::exception_ptr error, auto&&...) { outcome = error; }));
    co_await sleepFor(10ms);
    signal.emit(asio::cancellation_type::terminal);
    co_await connection.waitUntilClosed();
    while (!outcome) {
        co_await sleepFor(1ms);
    }
    co_return *outcome;
}

// A transport the test drives by hand: it reports the states the test gives it and keeps or
// completes writes as told. Meant for a single-threaded io_context.
class ScriptedTransport final : public ConnectionTransport,
                                public std::enable_shared_from_this<ScriptedTransport> {
  public:
    explicit ScriptedTransport(const asio::any_io_executor& executor)
        : strand_(asio::make_strand(executor)) {}

    const ConnectionStrand& strand() const override { return strand_; }

    void start(StateHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)] {
            self->startCount += 1;
            self->handler_ = handler;
            for (const StateChange& change : std::exchange(self->early_, {})) {
                self->deliver(change);
            }
        });
    }
    void receive(std::size_t, ReceiveHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)] {
            self->reads_.push_back(handler);
        });
    }
    void send(Bytes data, bool, SendHandler handler) override {
        asio::post(strand_,
                   [self = shared_from_this(), data = std::move(data), handler = std::move(handler)] {
                       self->written.push_back(data);
                       if (self->holdWrites) {
                           self->heldWrites_.push_back(handler);
                       } else {
                           handler(self->writeError);
                       }
                   });
    }
    void cancel() override {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->cancelled) {
                return;
            }
            self->cancelled = true;
            for (auto& write : std::exchange(self->heldWrites_, {})) {
                write(asio::error::operation_aborted);
            }
            for (auto& read : std::exchange(self->reads_, {})) {
                read({}, false, asio::error::operation_aborted);
            }
            if (auto handler = std::exchange(self->handler_, nullptr)) {
                handler({State::cancelled, {}, false});
            }
        });
    }
    std::optional<tcp::endpoint> endpoint() const override { return std::nullopt; }
    std::optional<Path> currentPath() const override { return std::nullopt; }

    // Reports a state as the network would, on the strand; before the start, once it starts.
    void report(State state, std::error_code error = {}, bool localNetworkDenied = false) {
        asio::post(strand_,
                   [self = shared_from_this(), change = StateChange{state, error, localNetworkDenied}] {
                       if (self->startCount == 0) {
                           self->early_.push_back(change);
                       } else {
                           self->deliver(change);
                       }
                   });
    }
    void reportDenial() { report(State::waiting, asio::error::access_denied, true); }

    int startCount = 0;
    bool cancelled = false;
    bool holdWrites = false;
    std::error_code writeError;
    std::vector<Bytes> written;

  private:
    void deliver(const StateChange& change) {
        if (handler_) {
            handler_(change);
        }
    }

    ConnectionStrand strand_;
    StateHandler handler_;
    std::vector<StateChange> early_;
    std::vector<ReceiveHandler> reads_;
    std::vector<SendHandler> heldWrites_;
};

} // namespace looptest
} // namespace vantorel
