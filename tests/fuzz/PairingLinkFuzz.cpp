// Reads arbitrary text as a pairing link. The reader never throws; whatever it accepts keeps
// the payload's invariants and reads back equal from its own link.

#include "core/base/Unicode.h"
#include "protocol/crypto/SymmetricState.h"
#include "protocol/pairing/PairingLink.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/wire/HostAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>

using namespace vantorel;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkPayload(const PairingPayload& payload) {
    check(isUsablePublicKey(payload.computerKey));
    check(payload.secret.size() == 32);
    check(payload.port != 0);
    check(payload.hosts.size() <= PairingLink::maxHosts);
    check(std::set<std::string>(payload.hosts.begin(), payload.hosts.end()).size() == payload.hosts.size());
    for (const std::string& host : payload.hosts) {
        auto address = HostAddress::parse(host);
        check(address && address->isPrivateNetwork() && address->description() == host);
    }
    check(unicode::isValidUtf8(payload.computerName));
    check(unicode::characterCount(payload.computerName) <= 64);
}

void exercise(std::string_view text) {
    PairingLinkResult result = PairingPayload::parse(text);
    if (const auto* payload = std::get_if<PairingPayload>(&result)) {
        checkPayload(*payload);
        PairingLinkResult again = PairingPayload::parse(payload->url());
        check(std::holds_alternative<PairingPayload>(again) && std::get<PairingPayload>(again) == *payload);
    } else {
        const auto& error = std::get<PairingLinkError>(result);
        check(error.kind != PairingLinkError::Kind::unsupportedVersion || error.version >= 2);
    }
    if (auto url = UrlComponents::parse(text)) {
        (void)url->queryItems();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    exercise(text);
    // The same bytes as the later items of a link whose key, secret and port are good, so
    // that hosts and names reach the payload.
    static const std::string head =
        "vantorel://pair?v=1&k=" + base64URLEncoded(StaticIdentity().publicKey()) +
        "&s=" + std::string(43, 'A') + "&p=52801&";
    exercise(head + std::string(text));
    return 0;
}
