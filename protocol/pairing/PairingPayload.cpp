/*
 * Thin entry points between a payload and its link text: pasted text is trimmed and split into URL
 * parts here, while PairingLink writes the link and judges the parts.
 */
#include "protocol/pairing/PairingPayload.h"

#include "core/base/Unicode.h"
#include "protocol/pairing/PairingLink.h"
#include "protocol/pairing/RecordCoding.h"
#include "protocol/wire/VantorelProtocol.h"

namespace vantorel {

std::string PairingPayload::url() const {
    return PairingLink::write(*this);
}

std::string PairingPayload::computerId() const {
    return keyId(computerKey);
}

PairingLinkResult PairingPayload::parse(std::string_view text) {
    auto url = UrlComponents::parse(unicode::trimWhitespacesAndNewlines(text));
    if (!url) {
        return PairingLinkError::notPairingLink();
    }
    return PairingLink::read(*url);
}

PairingLinkResult PairingPayload::parse(const UrlComponents& url) {
    return PairingLink::read(url);
}

// Names and hosts match even when one side writes "é" as a single code point and the other as "e"
// plus a combining accent.
bool operator==(const PairingPayload& a, const PairingPayload& b) {
    return a.computerKey == b.computerKey && a.secret == b.secret &&
           RecordCoding::sameTexts(a.hosts, b.hosts) && a.port == b.port &&
           RecordCoding::sameText(a.computerName, b.computerName);
}

} // namespace vantorel
