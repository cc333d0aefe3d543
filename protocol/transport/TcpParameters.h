#pragma once

#include <chrono>
#include <system_error>

namespace vantorel {

// Socket options of every TCP connection between phone and computer. No TLS: the Noise
// handshake is the only protection of the stream.
struct TcpParameters {
    bool noDelay = true;
    bool enableKeepalive = true;
    std::chrono::seconds keepaliveIdle{15};
    std::chrono::seconds keepaliveInterval{5};
    int keepaliveCount = 3;
    // Peer-to-peer Wi-Fi links; Linux has none, so the flag is carried but changes nothing.
    bool includePeerToPeer = true;

    // Sets the options on a connected or connecting TCP socket; throws std::system_error.
    void applyTo(int socket) const;

    friend bool operator==(const TcpParameters&, const TcpParameters&) = default;
};

TcpParameters makeTCPParameters(bool includePeerToPeer);

// Whether a listener failed because its port is taken, forbidden or cannot be bound there:
// then the receiver listens again on any free port.
bool isPortUnavailable(const std::error_code& error);

} // namespace vantorel
