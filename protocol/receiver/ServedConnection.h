#pragma once

#include "protocol/receiver/TokenBucket.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace vantorel {

class ReceiverHost;

// One admitted phone connection as the receiver server drives it: the live one is
// ReceiverConnection; tests plug in scripted stand-ins through the server's connection factory.
// Every call may come from any thread; none is made with a server lock held.
class ServedConnection {
  public:
    // What the accept path hands to each new connection.
    struct Context {
        std::shared_ptr<FramedConnection> framed;
        // The peer's address text (HostAddress::description), for events and the pairing request.
        std::string host;
        // The peer's address, unmapped, for the local-peer test.
        HostAddress remote;
        // The key of the peer's pending connections and handshake failures.
        std::string source;
        // The owner. Held strongly: the server lives while any of its connections runs.
        std::shared_ptr<ReceiverHost> server;
        // Full, stamped at accept, refilling by the configured heartbeat interval.
        PingBudget pings;
    };

    // Builds the connection for an accepted peer; it starts nothing.
    using Factory = std::function<std::shared_ptr<ServedConnection>(Context context)>;

    virtual ~ServedConnection() = default;

    virtual const std::shared_ptr<FramedConnection>& framed() const = 0;

    // The whole life of the connection up to the end of its receive loop; never throws. The
    // server's connection task awaits it once, on the framed connection's strand, then closes
    // the framed connection, waits until it is closed and calls finishRun.
    virtual asio::awaitable<void> run() = 0;
    // Bookkeeping after run (disconnect event, timers). The server forgets the connection right
    // after it (ReceiverHost::removeConnection); calling that here too is harmless.
    virtual void finishRun() = 0;

    // Evicted by the pending limits before it got a session: marks it closed when it is not yet,
    // releases what that returned (a pending approval is declined) and closes the framed
    // connection. An already closed connection is left alone.
    virtual void endEvicted() = 0;
    // The server stops: bye `shutdown`, no device, scan and approval tasks cancelled,
    // whatever the phase.
    virtual void endForShutdown() = 0;
    // A newer connection of the same device took the session: no disconnect event for this one,
    // bye `replaced`.
    virtual void endReplaced() = 0;
    // The app removed the device: ends the connection with that bye reason.
    virtual void endForRemoval(ByeReason reason) = 0;
    // Pushes a fresh `state` when in a session; otherwise nothing.
    virtual void sendState() = 0;
};

} // namespace vantorel
