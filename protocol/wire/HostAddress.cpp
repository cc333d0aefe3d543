/*
 * Parses, prints and classifies IPv4 and IPv6 addresses held as raw bytes in network order. Text
 * goes through parse to one of the two family parsers, and both end in make, which accepts just 4
 * or 16 bytes; the range checks rely on that when they index. Only a 16-byte address can carry a
 * zone. The range checks take the bytes as they stand, so an IPv4-mapped address has to go through
 * unmapped first to be judged as IPv4.
 */
#include "protocol/wire/HostAddress.h"

#include "core/base/Unicode.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<HostAddress> parseIPv4(std::string_view text) {
    Bytes bytes;
    bytes.reserve(4);
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A fifth part is refused here, and so are empty parts, as in "1..2.3". Leading zeros are
        // refused because some parsers read "010" as octal 8. Three digits at most keep the value
        // below 1000, so the int cannot overflow.
        if (bytes.size() == 4 || part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), isAsciiDigit) || (part.size() > 1 && part[0] == '0')) {
            return std::nullopt;
        }
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (bytes.size() != 4) {
        return std::nullopt;
    }
    return HostAddress::make(bytes);
}

bool isZoneCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '-' || c == '.' ||
           c == '_';
}

std::optional<HostAddress> parseIPv6(std::string_view text) {
    std::optional<std::string> zone;
    // The zone is split off first because inet_pton does not take one: "fe80::1%eth0" becomes
    // "fe80::1" and the zone "eth0".
    if (std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        std::string_view zoneText = text.substr(percent + 1);
        if (zoneText.empty() || zoneText.size() > 32 ||
            !std::all_of(zoneText.begin(), zoneText.end(), isZoneCharacter)) {
            return std::nullopt;
        }
        zone = std::string(zoneText);
        text = text.substr(0, percent);
    }
    // An embedded NUL would end the C string early, and inet_pton would then accept just the part
    // in front of it.
    if (text.find(':') == std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return HostAddress::make(bytes, std::move(zone));
}

} // namespace

std::optional<HostAddress> HostAddress::make(std::span<const std::uint8_t> bytes,
                                             std::optional<std::string> zone) {
    // A zone passed with an IPv4 address is dropped, and an empty IPv6 zone becomes none, so one
    // address has one form.
    if (bytes.size() == 4) {
        return HostAddress(Bytes(bytes.begin(), bytes.end()), std::nullopt);
    }
    if (bytes.size() == 16) {
        if (zone && zone->empty()) {
            zone.reset();
        }
        return HostAddress(Bytes(bytes.begin(), bytes.end()), std::move(zone));
    }
    return std::nullopt;
}

std::optional<HostAddress> HostAddress::parse(std::string_view text) {
    text = unicode::trimWhitespaces(text);
    // Brackets come off as in "[::1]"; they are accepted around an IPv4 address too.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    // The order is free of ambiguity: parseIPv6 insists on a colon, which parseIPv4 never accepts.
    if (auto address = parseIPv4(text)) {
        return address;
    }
    return parseIPv6(text);
}

std::string HostAddress::description() const {
    if (isIPv4()) {
        return std::to_string(bytes_[0]) + '.' + std::to_string(bytes_[1]) + '.' + std::to_string(bytes_[2]) +
               '.' + std::to_string(bytes_[3]);
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, bytes_.data(), buffer, sizeof buffer) == nullptr) {
        return "::";
    }
    std::string text(buffer);
    if (zone_) {
        text += '%';
        text += *zone_;
    }
    return text;
}

std::string HostAddress::logDescription(bool full) const {
    if (full || isIPv4() || isLoopback() || isLinkLocal() || isUniqueLocalIPv6()) {
        return description();
    }
    // Other IPv6 addresses are logged by network only, without the half that identifies the host.
    // The groups keep their leading zeros: 2001:db8:1:2::5 becomes "2001:0db8:0001:0002::/64".
    std::string hex = hexString(std::span(bytes_).first(8));
    return hex.substr(0, 4) + ':' + hex.substr(4, 4) + ':' + hex.substr(8, 4) + ':' + hex.substr(12, 4) +
           "::/64";
}

HostAddress HostAddress::unmapped() const {
    static constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (isIPv6() && std::equal(mappedPrefix.begin(), mappedPrefix.end(), bytes_.begin())) {
        return HostAddress(Bytes(bytes_.begin() + 12, bytes_.end()), std::nullopt);
    }
    return *this;
}

bool HostAddress::isLoopback() const {
    if (isIPv4()) {
        return bytes_[0] == 127;
    }
    return std::all_of(bytes_.begin(), bytes_.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
           bytes_[15] == 1;
}

bool HostAddress::isLinkLocal() const {
    if (isIPv4()) {
        return bytes_[0] == 169 && bytes_[1] == 254;
    }
    // fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf match and
    // fec0 does not.
    return bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0x80;
}

bool HostAddress::isPrivateIPv4() const {
    // The mask covers 172.16 to 172.31: 31 & 0xF0 is 16, while 32 & 0xF0 is 32.
    return isIPv4() && (bytes_[0] == 10 || (bytes_[0] == 172 && (bytes_[1] & 0xF0) == 16) ||
                        (bytes_[0] == 192 && bytes_[1] == 168));
}

bool HostAddress::isUniqueLocalIPv6() const {
    // fc00::/7: ignoring the lowest bit accepts both 0xFC and 0xFD as the first byte.
    return isIPv6() && (bytes_[0] & 0xFE) == 0xFC;
}

bool HostAddress::isSharedIPv4() const {
    return isIPv4() && bytes_[0] == 100 && (bytes_[1] & 0xC0) == 64;
}

bool HostAddress::isLocal() const {
    return isLoopback() || isLinkLocal() || isPrivateIPv4() || isSharedIPv4() || isUniqueLocalIPv6();
}

bool HostAddress::isPrivateNetwork() const {
    // A zone makes sense here only with a link-local address, so any other zoned address is
    // refused, even a unique local one. Unlike isLocal, this check leaves out loopback.
    if (zone_) {
        return isIPv6() && isLinkLocal();
    }
    return isPrivateIPv4() || isSharedIPv4() || isLinkLocal() || isUniqueLocalIPv6();
}

} // namespace vantorel

std::size_t
std::hash<vantorel::HostAddress>::operator()(const vantorel::HostAddress& address) const noexcept {
    const auto& bytes = address.bytes();
    std::size_t seed = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (const auto& zone = address.zone()) {
        // Mixes the zone in, so the same link-local address on two interfaces normally gets
        // different hashes.
        seed ^= std::hash<std::string>{}(*zone) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
