/*
 * Writes a pairing payload as a link and reads one back from a parsed URL. Reading checks the
 * scheme and host first, then the version, and only then the key, secret and port, each of which
 * must be usable. Hosts and the computer name are treated more leniently: unsuitable hosts are
 * dropped, and a missing item counts as empty text.
 */
#include "protocol/pairing/PairingLink.h"

#include "core/base/Unicode.h"
#include "protocol/crypto/SymmetricState.h"
#include "protocol/wire/DecimalText.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/VantorelProtocol.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vantorel::PairingLink {
namespace {

// The unreserved characters of RFC 3986; built at compile time, so shared and read-only.
constexpr std::array<bool, 256> unreserved = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")) {
        // The cast matters where char is signed, since a negative index would be out of bounds.
        // Bytes from 128 up stay false and so get escaped.
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    // Changes only A to Z and leaves other bytes alone, so the result does not depend on the
    // locale as std::tolower's would.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// Local addresses of the "h" item, canonical, distinct, at most maxHosts.
std::vector<std::string> hostList(std::string_view text) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    // The limit counts accepted hosts, so pieces that are skipped use up no place. After the last
    // piece, start becomes size + 1 and ends the loop; a trailing comma gives just one more empty
    // piece.
    while (start <= text.size() && hosts.size() < maxHosts) {
        std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view piece = text.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) {
            continue;
        }
        auto address = HostAddress::parse(piece);
        if (!address || !address->isPrivateNetwork()) {
            continue;
        }
        std::string description = address->description();
        // Comparing descriptions rather than the pieces makes two spellings of one address count
        // once.
        if (std::find(hosts.begin(), hosts.end(), description) == hosts.end()) {
            hosts.push_back(std::move(description));
        }
    }
    return hosts;
}

} // namespace

std::string percentEncoded(std::string_view text) {
    // Invalid UTF-8 yields an empty result, not an error, so write would put an empty value in the
    // link.
    if (!unicode::isValidUtf8(text)) {
        return {};
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (unreserved[byte]) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // The high four bits come first: a space is 0x20 and becomes "%20". Escaping works
            // byte by byte, so "é", bytes C3 A9, becomes "%C3%A9".
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

// Lays out the payload as given, without checking it: hosts are neither filtered nor limited here,
// as they are when a link is read.
std::string write(const PairingPayload& payload) {
    std::string link(prefix);
    link += "v=" + std::to_string(version);
    link += "&k=" + base64URLEncoded(payload.computerKey);
    link += "&s=" + base64URLEncoded(payload.secret);
    link += "&h=";
    for (std::size_t i = 0; i < payload.hosts.size(); ++i) {
        if (i > 0) {
            link += ',';
        }
        // Each host is encoded by itself so that the commas between them stay plain. "fe80::1%en0"
        // becomes "fe80%3A%3A1%25en0".
        link += percentEncoded(payload.hosts[i]);
    }
    link += "&p=" + std::to_string(payload.port);
    link += "&n=" + percentEncoded(payload.computerName);
    return link;
}

PairingLinkResult read(const UrlComponents& url) {
    // Scheme and host are matched without regard to ASCII case. A mismatch is notPairingLink,
    // which tells a foreign URL from a damaged pairing link.
    if (!url.scheme || asciiLowercased(*url.scheme) != "vantorel") {
        return PairingLinkError::notPairingLink();
    }
    if (!url.host || asciiLowercased(percentDecoded(*url.host)) != "pair") {
        return PairingLinkError::notPairingLink();
    }
    std::unordered_map<std::string, std::string> items;
    for (auto& [name, value] : url.queryItems()) {
        items.try_emplace(std::move(name), std::move(value)); // the first occurrence wins
    }
    // The null pointer keeps a missing item apart from one that is present but empty. The pointers
    // lead into `items`, which must not change while they are in use.
    auto item = [&items](const char* name) -> const std::string* {
        auto found = items.find(name);
        return found == items.end() ? nullptr : &found->second;
    };

    const std::string* versionText = item("v");
    std::optional<std::int64_t> stated = versionText ? decimalInteger(*versionText) : std::nullopt;
    if (!stated) {
        return PairingLinkError::invalid();
    }
    // The version is settled before any other item is read, so a link from a newer version is
    // reported as such, with its number, even if its other items would not be readable. An older
    // version is simply invalid.
    if (*stated > version) {
        return PairingLinkError::unsupportedVersion(*stated);
    }
    if (*stated < version) {
        return PairingLinkError::invalid();
    }

    const std::string* keyText = item("k");
    std::optional<Bytes> key = keyText ? base64URLDecoded(*keyText) : std::nullopt;
    if (!key || !isUsablePublicKey(*key)) {
        return PairingLinkError::invalid();
    }
    const std::string* secretText = item("s");
    std::optional<Bytes> secret = secretText ? base64URLDecoded(*secretText) : std::nullopt;
    // A missing secret, one that does not decode and one of the wrong length all give the same
    // error.
    if (!secret || secret->size() != 32) {
        return PairingLinkError::invalid();
    }
    const std::string* portText = item("p");
    std::optional<std::uint16_t> port = portText ? decimalPort(*portText, false) : std::nullopt;
    if (!port || *port == 0) {
        return PairingLinkError::invalid();
    }

    PairingPayload payload;
    payload.computerKey = std::move(*key);
    payload.secret = std::move(*secret);
    const std::string* hostsText = item("h");
    // From here on no error is returned: a link whose hosts were all dropped still gives a
    // payload, with an empty list, so the caller must be ready for that.
    payload.hosts = hostList(hostsText ? std::string_view(*hostsText) : std::string_view());
    payload.port = *port;
    const std::string* nameText = item("n");
    payload.computerName = sanitizedName(nameText ? std::string_view(*nameText) : std::string_view(),
                                         VantorelProtocol::maxComputerNameLength);
    return payload;
}

} // namespace vantorel::PairingLink
