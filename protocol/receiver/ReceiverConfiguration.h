/*
 * Holds the receiver's settings as one plain value that is copied and compared member by member.
 * The constructor takes the three texts that have no default; the rest starts from the defaults
 * below and can be overwritten before use. Nothing is checked here.
 */
#pragma once

#include "protocol/wire/VantorelProtocol.h"

#include <cstdint>
#include <string>

namespace vantorel {

// Every limit and time-out of the receiver server. Times are seconds.
struct ReceiverConfiguration {
    ReceiverConfiguration(std::string computerName, std::string serviceName, std::string appVersion)
        : computerName(std::move(computerName)), serviceName(std::move(serviceName)),
          appVersion(std::move(appVersion)) {}

    std::string computerName;
    std::string serviceName;
    std::string appVersion;
    std::uint16_t port = VantorelProtocol::defaultPort; // 0: any port
    bool advertise = true;
    bool allowPeerToPeer = true;
    bool acceptOnlyLocalPeers = true;
    // A connection spends this twice: once on starting the transport, then again on the handshake.
    double handshakeTimeout = VantorelProtocol::handshakeTimeout;
    double idleTimeout = VantorelProtocol::idleTimeout;
    double approvalTimeout = VantorelProtocol::approvalTimeout;
    double heartbeatInterval = VantorelProtocol::heartbeatInterval;
    std::int64_t maxSessions = 16;
    std::int64_t maxPendingConnections = 8;
    std::int64_t maxPendingPerSource = 2;
    std::int64_t maxFailuresPerMinute = 5;
    std::int64_t maxCodeLength = 512;
    std::int64_t rateBurst = 20;
    double rateRefillPerSecond = 5.0;
    // Added to approvalTimeout for the connection's own timer: 60 with a grace of 5 fires after
    // 65.
    double approvalGrace = 5.0;
    double throttleWindow = 60.0;
    bool loopbackOnly = false;
    double startTimeout = 10.0;

    friend bool operator==(const ReceiverConfiguration&, const ReceiverConfiguration&) = default;
};

} // namespace vantorel
