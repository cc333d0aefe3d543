#pragma once

#include "platform/linux/InterfaceAddress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::LocalAddresses {

// Which kind of interface a name stands for, as far as pairing cares.
enum class InterfaceGroup { other, en, bridge };
using InterfaceClassifier = std::function<InterfaceGroup(std::string_view)>;

inline constexpr std::size_t maximumPairingHosts = 8;

// "en" or "bridge" followed by one or more ASCII digits (en0, bridge100).
InterfaceGroup standardInterfaceGroup(std::string_view name);
// Also Linux's Ethernet and Wi-Fi names (eth0, wlan0, enp3s0, wlo1, enx + 12 hex digits) as
// "en" and br + digits as "bridge"; virtual bridges (virbr, docker, veth) stay out.
InterfaceGroup linuxInterfaceGroup(std::string_view name);

std::optional<std::array<std::uint8_t, 4>> ipv4Bytes(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view text);

// Not link-local, loopback or unspecified, and for IPv6 neither temporary nor deprecated.
bool isUsable(const InterfaceAddress& address);

// Up to eight address texts a phone may use, IPv4 before IPv6 and "en" before "bridge", each
// group ordered by interface name (numbers compared as numbers), without repeats.
std::vector<std::string> pairingHosts(const std::vector<InterfaceAddress>& addresses,
                                      const InterfaceClassifier& classify = standardInterfaceGroup);

// Whether every usable "en" or "bridge" address is one a phone would refuse; false without any.
bool hasNoLocalAddress(const std::vector<InterfaceAddress>& addresses,
                       const InterfaceClassifier& classify = standardInterfaceGroup);

// Interface names as people sort them: numbers by value, letters without case.
bool standardNameLess(std::string_view a, std::string_view b);

} // namespace vantorel::LocalAddresses
