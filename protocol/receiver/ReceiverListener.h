#pragma once

#include "protocol/transport/ConnectionTransport.h"
#include "protocol/transport/TcpParameters.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace vantorel {

// The receiver's TCP listener: the live one is TcpReceiverListener; tests script their own to
// reach states loopback never shows (a listener that never gets ready). Handlers run on the
// queue the listener was made with, one at a time, never on the caller's stack.
class ReceiverListener {
  public:
    enum class State { setup, waiting, ready, failed, cancelled };

    struct StateChange {
        State state = State::setup;
        // waiting and failed: what went wrong.
        std::error_code error;
    };

    struct Parameters {
        // 0: any port.
        std::uint16_t port = 0;
        TcpParameters tcp;
        // Listen on 127.0.0.1 and ::1 only.
        bool loopbackOnly = false;
    };

    using StateHandler = std::function<void(const StateChange& change)>;
    // An accepted connection, not yet started.
    using ConnectionHandler = std::function<void(std::shared_ptr<ConnectionTransport> transport)>;
    // Makes a listener whose handlers run on `queue`. May throw std::system_error.
    using Factory = std::function<std::shared_ptr<ReceiverListener>(const ConnectionStrand& queue,
                                                                    const Parameters& parameters)>;

    virtual ~ReceiverListener() = default;

    // Begins listening and reports each state; after `cancelled` nothing more is reported.
    virtual void start(StateHandler onState, ConnectionHandler onConnection) = 0;
    // Stops listening; the state handler hears `cancelled` when it was started.
    virtual void cancel() = 0;
    // The bound port once known.
    virtual std::optional<std::uint16_t> port() const = 0;
};

} // namespace vantorel
