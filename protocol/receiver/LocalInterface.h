#pragma once

#include "protocol/wire/HostAddress.h"

#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// One address of one of this machine's network interfaces that is up and not loopback.
struct LocalInterface {
    std::string name;
    // IPv6 addresses carry the interface name as zone.
    HostAddress address;
    // As many bytes as the address, never a zone.
    HostAddress netmask;

    // Reads the system (getifaddrs) at every call; empty when that fails.
    static std::vector<LocalInterface> enumerate();

    // A local address (loopback, link-local, private), or an address on the subnet of one of the
    // interfaces. Subnets wider than /8 (IPv4) or /48 (IPv6) never count. With a local address
    // given, only the interface that holds it counts. Mapped IPv4 addresses are unmapped first.
    static bool isLocalPeer(const HostAddress& peer, const std::optional<HostAddress>& localAddress,
                            const std::vector<LocalInterface>& interfaces);

    friend bool operator==(const LocalInterface&, const LocalInterface&) = default;
};

} // namespace vantorel
