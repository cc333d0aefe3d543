#pragma once

#include <string>
#include <vector>

namespace vantorel {

// One address of a local network interface.
struct InterfaceAddress {
    std::string interface;
    // Numeric host text; an IPv6 link-local address carries its "%" zone.
    std::string address;
    bool isIPv6 = false;
    // IPv6 privacy address.
    bool isTemporary = false;
    // IPv6 address past its preferred lifetime.
    bool isDeprecated = false;

    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;

    // The IPv4 and IPv6 addresses of interfaces that are up and running and not loopback, in
    // the order the system lists them. The IPv6 flags come from one netlink address dump;
    // when that fails they are false. Empty when the interfaces cannot be read.
    static std::vector<InterfaceAddress> current();
};

} // namespace vantorel
