#pragma once

namespace vantorel {

// Every interval and time-out of the phone's side of the link, in seconds. The defaults are
// the protocol's; tests shorten them.
struct ClientTiming {
    // Pings while waiting for approval and in a session; the session's idle deadline is 2.5
    // intervals, and the computer may send 4 pings per interval.
    double heartbeatInterval = 10.0;
    // Pairing: how long a connection may take to become ready.
    double connectTimeout = 5.0;
    // Pairing: from the connection being ready until `welcome` or `awaitingApproval`.
    double handshakeDeadline = 8.0;
    // Pairing: how long a start waits while local-network access is denied.
    double localNetworkTimeout = 60.0;
    // How long a session waits for the computer to hang up after its bye.
    double byeFallback = 2.0;

    friend bool operator==(const ClientTiming&, const ClientTiming&) = default;
};

} // namespace vantorel
