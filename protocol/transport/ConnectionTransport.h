#pragma once

#include "protocol/support/ConnectionStrand.h"
#include "protocol/wire/ByteEncoding.h"

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace vantorel {

// The byte stream under a FramedConnection: the live one is TcpTransport; tests script their
// own to reach states that loopback TCP never shows (a denied local network, a stuck start).
// Every call may come from any thread. Handlers run on the strand, one at a time, never on the
// caller's stack; state changes arrive in order.
class ConnectionTransport {
  public:
    enum class State { setup, preparing, waiting, ready, failed, cancelled };

    struct StateChange {
        State state = State::setup;
        // waiting and failed: what went wrong.
        std::error_code error;
        // waiting: the path is unusable because the system denies local-network access.
        bool localNetworkDenied = false;
    };

    struct Path {
        std::optional<asio::ip::tcp::endpoint> local;
        std::optional<asio::ip::tcp::endpoint> remote;
    };

    using StateHandler = std::function<void(const StateChange&)>;
    // Content (valid during the call only), whether the peer ended its stream, a read error.
    using ReceiveHandler = std::function<void(std::span<const std::uint8_t>, bool, std::error_code)>;
    using SendHandler = std::function<void(std::error_code)>;

    virtual ~ConnectionTransport() = default;

    virtual const ConnectionStrand& strand() const = 0;
    // Begins connecting and reports each state. After `cancelled` nothing more is reported.
    virtual void start(StateHandler handler) = 0;
    // One read of 1 to maximumLength bytes.
    virtual void receive(std::size_t maximumLength, ReceiveHandler handler) = 0;
    // Writes all of data, in call order; `final` then ends our sending direction.
    virtual void send(Bytes data, bool final, SendHandler handler) = 0;
    // The same in two steps, for a caller that hands data over under a lock of its own: queue
    // keeps the call order and writes nothing; write, called outside every lock, writes what is
    // queued and may do so on the caller's stack (the handlers still run later, on the strand).
    virtual void queue(Bytes data, bool final, SendHandler handler) {
        send(std::move(data), final, std::move(handler));
    }
    virtual void write() {}
    // Ends the stream at once: pending reads and writes complete with an error, then the state
    // handler hears `cancelled` (when it was started).
    virtual void cancel() = 0;

    // The peer this transport was made for or accepted from.
    virtual std::optional<asio::ip::tcp::endpoint> endpoint() const = 0;
    // The endpoints of the established path; none before it is ready.
    virtual std::optional<Path> currentPath() const = 0;
};

} // namespace vantorel
