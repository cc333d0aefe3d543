#pragma once

#include "protocol/wire/ByteEncoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// One IPv4 or IPv6 address as network-order bytes, with an optional IPv6 zone (interface
// name). Always 4 or 16 bytes; IPv4 never has a zone; a zone is never empty.
class HostAddress {
  public:
    // 4 bytes give IPv4 (any zone is dropped), 16 give IPv6 (an empty zone counts as none);
    // any other length gives nothing.
    static std::optional<HostAddress> make(std::span<const std::uint8_t> bytes,
                                           std::optional<std::string> zone = std::nullopt);
    // Dotted IPv4 without leading zeros, or an IPv6 literal (optionally in brackets) with an
    // optional "%zone". Surrounding spaces and tabs are ignored, line breaks are not.
    static std::optional<HostAddress> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    const std::optional<std::string>& zone() const { return zone_; }
    bool isIPv4() const { return bytes_.size() == 4; }
    bool isIPv6() const { return bytes_.size() == 16; }

    std::string description() const;
    // For logs: a global IPv6 address is shortened to its /64 prefix unless `full`.
    std::string logDescription(bool full) const;
    // An IPv4-mapped IPv6 address as the plain IPv4 address; anything else unchanged.
    HostAddress unmapped() const;

    bool isLoopback() const;
    bool isLinkLocal() const;
    bool isPrivateIPv4() const;
    // Counts as on the local network (loopback, link-local, private, CGNAT, unique local).
    bool isLocal() const;
    // May be entered by hand for a manual connection; loopback is not.
    bool isPrivateNetwork() const;

    friend bool operator==(const HostAddress&, const HostAddress&) = default;

  private:
    HostAddress(Bytes bytes, std::optional<std::string> zone)
        : bytes_(std::move(bytes)), zone_(std::move(zone)) {}

    bool isUniqueLocalIPv6() const;
    bool isSharedIPv4() const;

    Bytes bytes_;
    std::optional<std::string> zone_;
};

} // namespace vantorel

template <> struct std::hash<vantorel::HostAddress> {
    std::size_t operator()(const vantorel::HostAddress& address) const noexcept;
};
