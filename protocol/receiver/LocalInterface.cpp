/*
 * Takes a snapshot of this machine's interface addresses and decides from such a snapshot whether
 * a peer counts as local. The enumeration walks the system's linked list and copies the name,
 * address and netmask of each usable entry into owned values, so nothing points into the list once
 * it is freed. The check compares raw address bytes, 4 for IPv4 and 16 for IPv6, and lengths that
 * differ never match.
 */
#include "protocol/receiver/LocalInterface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <cstring>
#include <memory>

namespace vantorel {
namespace {

// The address bytes of a socket address of the given family.
std::span<const std::uint8_t> addressBytes(const sockaddr* address, int family) {
    // Any other family is read as IPv6, so the caller filters first. The span points into the
    // given address and must not outlive it.
    if (family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return {reinterpret_cast<const std::uint8_t*>(&v4->sin_addr), 4};
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return {reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr), 16};
}

int prefixLength(const Bytes& netmask) {
    int length = 0;
    for (const std::uint8_t byte : netmask) {
        length += std::countl_one(byte);
        if (byte != 0xFF) {
            break;
        }
    }
    return length;
}

bool sameSubnet(const Bytes& address, const Bytes& netmask, const Bytes& peer) {
    if (address.size() != netmask.size() || address.size() != peer.size()) {
        return false;
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        // The XOR leaves the bits in which the addresses differ and the mask keeps those of the
        // network part: 0x12 and 0x1F differ in 0x0D, which a mask byte of 0xF0 clears.
        if ((netmask[i] & (address[i] ^ peer[i])) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<LocalInterface> LocalInterface::enumerate() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || list == nullptr) {
        return {};
    }
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    std::vector<LocalInterface> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        const std::string name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        std::optional<std::string> zone;
        if (family == AF_INET6 && !name.empty()) {
            zone = name;
        }
        auto address = HostAddress::make(addressBytes(entry->ifa_addr, family), zone);
        auto netmask = HostAddress::make(addressBytes(entry->ifa_netmask, family));
        if (address && netmask) {
            interfaces.push_back(LocalInterface{name, std::move(*address), std::move(*netmask)});
        }
    }
    return interfaces;
}

bool LocalInterface::isLocalPeer(const HostAddress& peer, const std::optional<HostAddress>& localAddress,
                                 const std::vector<LocalInterface>& interfaces) {
    const HostAddress unmappedPeer = peer.unmapped();
    if (unmappedPeer.isLocal()) {
        return true;
    }
    std::optional<HostAddress> local;
    if (localAddress) {
        local = localAddress->unmapped();
    }
    for (const LocalInterface& candidate : interfaces) {
        const Bytes& address = candidate.address.bytes();
        if (address.size() != unmappedPeer.bytes().size()) {
            continue;
        }
        const int prefix = prefixLength(candidate.netmask.bytes());
        if (prefix < (address.size() == 4 ? 8 : 48)) {
            continue;
        }
        // Only bytes are compared, so a zone on either address plays no part.
        if (local && address != local->bytes()) {
            continue;
        }
        if (sameSubnet(address, candidate.netmask.bytes(), unmappedPeer.bytes())) {
            return true;
        }
    }
    return false;
}

} // namespace vantorel
