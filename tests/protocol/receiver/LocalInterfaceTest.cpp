/*
 * Tests the rule that decides whether a peer counts as local, and the listing of the machine's own
 * interfaces. LocalInterface::isLocalPeer accepts a peer from a local range at once; for other
 * peers it compares subnets with the given interfaces, narrowed to the one holding the
 * connection's local address when that is known. The rule is tested with made-up interfaces, so
 * its result does not depend on the machine, while enumerate() is run on the real ones.
 */
#include "protocol/receiver/LocalInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// value() throws for a text that is no address.
HostAddress address(std::string_view text) {
    return HostAddress::parse(text).value();
}

// The name is the same for each interface, so the cases below differ in address and netmask alone.
LocalInterface interface(std::string_view ip, std::string_view netmask) {
    return LocalInterface{"eth0", address(ip), address(netmask)};
}

TEST(LocalInterface, LocalPeerRule) {
    struct Case {
        std::string peer;
        std::vector<LocalInterface> interfaces;
        // The address at which the connection arrived. Without it, every listed interface is
        // considered.
        std::optional<std::string> localAddress;
        bool local;
    };
    const LocalInterface public24 = interface("203.0.113.7", "255.255.255.0");
    const LocalInterface public64 = interface("2001:db8:1:2::7", "ffff:ffff:ffff:ffff::");
    const Case cases[] = {
        // Local ranges need no interface; mapped addresses are unmapped first.
        {"192.168.1.20", {}, std::nullopt, true},
        {"::ffff:10.0.0.5", {}, std::nullopt, true},
        {"127.0.0.2", {}, std::nullopt, true},
        {"fe80::1%eth0", {}, std::nullopt, true},
        {"203.0.113.99", {}, std::nullopt, false},
        // The subnet of an interface.
        {"203.0.113.99", {public24}, std::nullopt, true},
        {"::ffff:203.0.113.99", {public24}, std::nullopt, true},
        {"203.0.114.1", {public24}, std::nullopt, false},
        {"203.200.1.1", {interface("203.0.113.7", "255.0.0.0")}, std::nullopt, true},
        {"203.0.113.99", {interface("203.0.113.7", "254.0.0.0")}, std::nullopt, false},
        {"2001:db8:1:2:abcd::1", {public64}, std::nullopt, true},
        {"2001:db8:1:3::1", {public64}, std::nullopt, false},
        {"2001:db8:1:2::1", {interface("2001:db8:1:2::7", "ffff:ffff:ff00::")}, std::nullopt, false},
        {"2001:db8:1:2::1", {interface("2001:db8:1:2::7", "ffff:ffff:ffff::")}, std::nullopt, true},
        // Families never mix.
        {"203.0.113.99", {public64}, std::nullopt, false},
        // Only the interface the connection came in on counts.
        {"203.0.113.99", {public24}, "203.0.113.8", false},
        {"203.0.113.99", {interface("198.51.100.1", "255.255.255.0"), public24}, "203.0.113.7", true},
        {"203.0.113.99", {public24}, "::ffff:203.0.113.7", true},
    };
    for (const Case& c : cases) {
        // Stays empty unless the row names a local address, since address() would throw for a text
        // that is none.
        std::optional<HostAddress> local;
        if (c.localAddress) {
            local = address(*c.localAddress);
        }
        EXPECT_EQ(LocalInterface::isLocalPeer(address(c.peer), local, c.interfaces), c.local)
            << c.peer << " via " << c.interfaces.size() << " interfaces, local address "
            << c.localAddress.value_or("none");
    }
}

// The entries depend on the machine, so the test checks properties and not values. Where nothing
// is listed, the loop does not run and the test passes.
TEST(LocalInterface, EnumeratesUpNonLoopbackAddressesWithMatchingNetmasks) {
    for (const LocalInterface& entry : LocalInterface::enumerate()) {
        EXPECT_FALSE(entry.address.isLoopback()) << entry.name;
        // Equal lengths mean the same family, 4 bytes for IPv4 and 16 for IPv6, so that address
        // and mask can be compared byte by byte.
        EXPECT_EQ(entry.address.bytes().size(), entry.netmask.bytes().size()) << entry.name;
        EXPECT_FALSE(entry.netmask.zone().has_value()) << entry.name;
        if (entry.address.isIPv6()) {
            // The zone is expected on every IPv6 entry, not just on link-local ones.
            EXPECT_EQ(entry.address.zone(), entry.name);
        } else {
            EXPECT_FALSE(entry.address.zone().has_value());
        }
    }
}

} // namespace
} // namespace vantorel
