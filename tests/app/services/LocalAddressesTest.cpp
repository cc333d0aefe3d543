/*
 * Tests the choice of addresses offered for pairing, from a single address up to the finished host
 * list. isUsable judges one address, the group functions sort interface names into en, bridge and
 * other, and pairingHosts filters, orders, deduplicates and limits the result. The inputs are
 * made-up interface lists, so the outcome does not depend on the machine's network.
 */
#include "app/services/LocalAddresses.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace LocalAddresses;

InterfaceAddress v4(std::string interface, std::string address) {
    return {std::move(interface), std::move(address), false, false, false};
}

// The struct's third value marks IPv6, true here and false in v4; the two after it are temporary
// and deprecated.
InterfaceAddress v6(std::string interface, std::string address, bool temporary = false,
                    bool deprecated = false) {
    return {std::move(interface), std::move(address), true, temporary, deprecated};
}

TEST(LocalAddresses, UsableAddresses) {
    const std::vector<std::pair<InterfaceAddress, bool>> cases = {
        {v4("en0", "169.254.3.4"), false},
        {v4("en0", "127.0.0.1"), false},
        {v4("en0", "0.0.0.0"), false},
        {v4("en0", "169.1.2.3"), true},
        {v4("en0", "192.168.1.20"), true},
        {v4("en0", "192.168.1"), false},
        {v6("en0", "fe80::1%en0"), false},
        {v6("en0", "febf::1"), false},
        {v6("en0", "fec0::1"), true},
        {v6("en0", "::"), false},
        {v6("en0", "::1"), false},
        {v6("en0", "::2"), false},
        {v6("en0", "fd00::1"), true},
        {v6("en0", "fd00::1", true), false},
        {v6("en0", "fd00::1", false, true), false},
        {v6("en0", "fd00::zz"), false},
    };
    for (const auto& [address, usable] : cases) {
        EXPECT_EQ(isUsable(address), usable) << address.address;
    }
}

TEST(LocalAddresses, PairingHostsGoIPv4ThenIPv6AndEnThenBridge) {
    // The address family outranks the interface group: fd00::5 sits on en0 yet comes after the
    // IPv4 address of bridge100.
    EXPECT_EQ(pairingHosts({v6("en0", "fd00::5"), v4("bridge100", "10.0.0.2"), v4("en0", "192.168.1.20")}),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.2", "fd00::5"}));
}

TEST(LocalAddresses, PairingHostsSortByInterfaceNumberKeepOrderOnTiesAndDropRepeats) {
    EXPECT_EQ(pairingHosts({v4("en10", "10.0.0.10"), v4("en2", "10.0.0.2"), v4("en2", "10.0.0.3"),
                            v4("en3", "10.0.0.2"), v4("enx1", "10.0.0.9"), v4("en", "10.0.0.8"),
                            v4("utun3", "10.0.0.7"), v4("en4", "8.8.8.8"), v4("en5", "169.254.1.1")}),
              (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.10"}));
}

TEST(LocalAddresses, AtMostEightHostsInGroupOrder) {
    std::vector<InterfaceAddress> addresses;
    for (int i = 1; i <= 9; ++i) {
        addresses.push_back(v4("en" + std::to_string(i), "10.0.0." + std::to_string(i)));
    }
    addresses.insert(addresses.begin(), v6("en0", "fd00::1"));
    const auto hosts = pairingHosts(addresses);
    ASSERT_EQ(hosts.size(), 8u);
    EXPECT_EQ(hosts.front(), "10.0.0.1");
    EXPECT_EQ(hosts.back(), "10.0.0.8");
}

TEST(LocalAddresses, NoLocalAddressOnlyWhenEveryCandidateIsRefused) {
    EXPECT_FALSE(hasNoLocalAddress({}));
    EXPECT_FALSE(hasNoLocalAddress({v4("utun0", "8.8.8.8"), v4("en0", "127.0.0.1")}));
    EXPECT_TRUE(hasNoLocalAddress({v4("en0", "8.8.8.8"), v6("bridge1", "2001:db8::1")}));
    EXPECT_FALSE(hasNoLocalAddress({v4("en0", "8.8.8.8"), v4("en1", "192.168.1.2")}));
}

TEST(LocalAddresses, LinuxInterfaceNames) {
    // An enx name needs exactly twelve hex digits after it, so the one with eleven is refused. The
    // br group takes a number directly after the letters, which leaves out br-3f2a9c.
    const std::vector<std::pair<const char*, InterfaceGroup>> cases = {
        {"en0", InterfaceGroup::en},
        {"bridge100", InterfaceGroup::bridge},
        {"eth0", InterfaceGroup::en},
        {"wlan1", InterfaceGroup::en},
        {"enp3s0", InterfaceGroup::en},
        {"enp0s31f6", InterfaceGroup::en},
        {"eno1", InterfaceGroup::en},
        {"ens33", InterfaceGroup::en},
        {"wlp2s0", InterfaceGroup::en},
        {"wlo1", InterfaceGroup::en},
        {"enx00e04c680123", InterfaceGroup::en},
        {"enx00e04c68012", InterfaceGroup::other},
        {"enxzz", InterfaceGroup::other},
        {"br0", InterfaceGroup::bridge},
        {"br-3f2a9c", InterfaceGroup::other},
        {"virbr0", InterfaceGroup::other},
        {"docker0", InterfaceGroup::other},
        {"veth1a2b3c", InterfaceGroup::other},
        {"eth", InterfaceGroup::other},
        {"lo", InterfaceGroup::other},
        {"tun0", InterfaceGroup::other},
        {"wg0", InterfaceGroup::other},
    };
    for (const auto& [name, group] : cases) {
        EXPECT_EQ(linuxInterfaceGroup(name), group) << name;
    }
    EXPECT_EQ(standardInterfaceGroup("eth0"), InterfaceGroup::other);
}

TEST(LocalAddresses, TheLinuxClassifierFindsHostsTheStandardRuleMisses) {
    const std::vector<InterfaceAddress> addresses = {v4("docker0", "172.17.0.1"), v4("wlp2s0", "192.168.1.7"),
                                                     v4("br0", "10.1.0.1"), v4("eth0", "192.168.2.3")};
    EXPECT_TRUE(pairingHosts(addresses).empty());
    // eth0 and wlp2s0 share a group and are ordered by name, and br0 follows as a bridge. docker0
    // is left out by its name although its address is private.
    EXPECT_EQ(pairingHosts(addresses, linuxInterfaceGroup),
              (std::vector<std::string>{"192.168.2.3", "192.168.1.7", "10.1.0.1"}));
}

TEST(LocalAddresses, StandardNameOrder) {
    // Digits compare as numbers here; a plain string comparison would put en10 before en2.
    EXPECT_TRUE(standardNameLess("en2", "en10"));
    EXPECT_FALSE(standardNameLess("en10", "en2"));
    EXPECT_TRUE(standardNameLess("en", "en0"));
    EXPECT_FALSE(standardNameLess("en02", "en2"));
    EXPECT_TRUE(standardNameLess("En1", "en2"));
}

} // namespace
} // namespace vantorel
