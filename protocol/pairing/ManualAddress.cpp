/*
 * Splits a text into host and port, then judges the host as an IP address or a host name. Both
 * verdict and endpoints go through hostAndPort and then ipVerdict, which falls back to
 * hostnameVerdict for an unbracketed host that is no address. Only a numeric address can come out
 * as allowed; a host name gets notLocal at best.
 */
#include "protocol/pairing/ManualAddress.h"

#include "core/base/Unicode.h"
#include "protocol/wire/DecimalText.h"
#include "protocol/wire/HostAddress.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace vantorel::ManualAddress {
namespace {

// Both limits count UTF-8 bytes, not characters, so a label in a non-Latin script reaches them
// sooner.
constexpr std::size_t maxHostnameBytes = 253;
constexpr std::size_t maxLabelBytes = 63;

bool isLabelScalar(char32_t scalar) {
    if (scalar == U'-' || scalar == U'_') {
        return true;
    }
    // Accepts letters, marks and numbers of any script by Unicode category, so "bücher" passes
    // while a space or "/" does not.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isDecimalDigitScalar(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

bool hasWhiteSpace(std::string_view text) {
    std::size_t position = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, position, scalar)) {
        if (unicode::isWhiteSpaceProperty(scalar)) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint16_t> portText(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return decimalPort(text, true);
}

// The verdict on a text whose host and port have been read from it.
Verdict ipVerdict(std::string_view text, const Endpoint& endpoint) {
    // Brackets are looked for in the text because the endpoint's host has lost them. The text must
    // be trimmed already, or a leading space would hide the bracket.
    bool bracketed = !text.empty() && text.front() == '[';
    auto address = HostAddress::parse(endpoint.host);
    if (!address) {
        return bracketed ? Verdict::invalid : hostnameVerdict(endpoint.host);
    }
    if (bracketed && address->isIPv4()) {
        return Verdict::invalid;
    }
    HostAddress plain = address->zone() ? *address : address->unmapped();
    return plain.isPrivateNetwork() ? Verdict::allowed : Verdict::notLocal;
}

} // namespace

std::optional<Endpoint> hostAndPort(std::string_view text, std::uint16_t defaultPort) {
    text = unicode::trimWhitespacesAndNewlines(text);
    std::string_view host;
    // Holds the default until a port part is found; an unreadable port part then empties it, which
    // the check at the end rejects.
    std::optional<std::uint16_t> port = defaultPort;
    if (text.empty() || text.front() != '[') {
        if (std::count(text.begin(), text.end(), ':') == 1) {
            std::size_t colon = text.find(':');
            host = text.substr(0, colon);
            port = portText(text.substr(colon + 1));
        } else {
            host = text;
        }
    } else {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // For "[fe80::1]:90" the closing bracket is at 8, so the host is the 7 characters
        // "fe80::1" and the rest is ":90". A rest that does not start with a colon fails.
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            port = rest.front() == ':' ? portText(rest.substr(1)) : std::nullopt;
        }
    }
    // The zero check covers the default port as well as a written one.
    if (!port || *port == 0 || host.empty() || hasWhiteSpace(host)) {
        return std::nullopt;
    }
    return Endpoint{std::string(host), *port};
}

Verdict verdict(std::string_view text, std::uint16_t defaultPort) {
    auto endpoint = hostAndPort(text, defaultPort);
    if (!endpoint) {
        return Verdict::invalid;
    }
    return ipVerdict(unicode::trimWhitespacesAndNewlines(text), *endpoint);
}

Verdict hostnameVerdict(std::string_view host) {
    std::u32string scalars = unicode::toScalars(host);
    // One final dot is allowed and not counted in the length. "host.." still ends in a dot after
    // this, which leaves an empty label and is invalid.
    if (!scalars.empty() && scalars.back() == U'.') {
        scalars.pop_back();
    }
    std::string name = unicode::fromScalars(scalars);
    if (name.size() > maxHostnameBytes) {
        return Verdict::invalid;
    }
    std::string_view rest = name;
    std::string_view label;
    for (;;) {
        std::size_t dot = rest.find('.');
        // Without a dot, substr takes all that remains, so the last label is checked too. It stays
        // in `label` for the digit test after the loop.
        label = rest.substr(0, dot);
        if (label.empty() || label.size() > maxLabelBytes) {
            return Verdict::invalid;
        }
        std::u32string labelScalars = unicode::toScalars(label);
        if (!std::all_of(labelScalars.begin(), labelScalars.end(), isLabelScalar)) {
            return Verdict::invalid;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    std::u32string last = unicode::toScalars(label);
    if (std::all_of(last.begin(), last.end(), isDecimalDigitScalar)) {
        return Verdict::invalid;
    }
    return Verdict::notLocal;
}

std::vector<Endpoint> endpoints(const std::vector<std::string>& texts, std::uint16_t defaultPort) {
    std::vector<Endpoint> result;
    std::vector<std::pair<HostAddress, std::uint16_t>> seen;
    for (const std::string& text : texts) {
        auto endpoint = hostAndPort(text, defaultPort);
        if (!endpoint ||
            ipVerdict(unicode::trimWhitespacesAndNewlines(text), *endpoint) != Verdict::allowed) {
            continue;
        }
        // An allowed host is always an IP address; the same address written another way is
        // the same endpoint.
        std::pair<HostAddress, std::uint16_t> identity{*HostAddress::parse(endpoint->host), endpoint->port};
        if (std::find(seen.begin(), seen.end(), identity) != seen.end()) {
            continue;
        }
        // The list is searched linearly and keeps the first spelling. The same address with
        // another port is a separate endpoint.
        seen.push_back(std::move(identity));
        result.push_back(std::move(*endpoint));
    }
    return result;
}

} // namespace vantorel::ManualAddress
