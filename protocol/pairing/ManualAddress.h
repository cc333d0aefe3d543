#pragma once

// Which typed or offered address texts may be used to reach a computer: only a numeric IP
// address in a private or link-local range, with a usable port. Both ends apply the same rule.
// Pure functions, total for any text.

#include "protocol/wire/Endpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ManualAddress {

enum class Verdict {
    // A well-formed IP address in a private or link-local range, with a usable port.
    allowed,
    // Well-formed, but a host name or an address outside those ranges (public, loopback, ...).
    notLocal,
    // Not readable as an address and port.
    invalid,
};

// The host text and port of "host", "host:port", "[host]" or "[host]:port" (after trimming
// white space and line breaks). A text with two or more ":" and no brackets is a bare IPv6
// host. Nothing for an empty host, a host with white space, or a bad or zero port.
std::optional<Endpoint> hostAndPort(std::string_view text, std::uint16_t defaultPort);

Verdict verdict(std::string_view text, std::uint16_t defaultPort);

// A text that is no IP address: notLocal when it is a well-formed host name, else invalid.
Verdict hostnameVerdict(std::string_view host);

// The allowed texts as endpoints, in order; a later text naming the same address and port as
// an earlier one is left out. The host is passed as written (brackets removed).
std::vector<Endpoint> endpoints(const std::vector<std::string>& texts, std::uint16_t defaultPort);

} // namespace vantorel::ManualAddress
