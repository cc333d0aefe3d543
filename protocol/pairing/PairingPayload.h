#pragma once

#include "protocol/pairing/PairingLinkError.h"
#include "protocol/wire/ByteEncoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel {

struct UrlComponents;

// The content of a pairing link: how to reach the computer and how to authenticate the first
// handshake with it.
struct PairingPayload;
using PairingLinkResult = std::variant<PairingPayload, PairingLinkError>;

struct PairingPayload {
    // The computer's static public key, raw.
    Bytes computerKey;
    // The open offer's one-time secret.
    Bytes secret;
    // Addresses in text form.
    std::vector<std::string> hosts;
    std::uint16_t port = 0;
    std::string computerName;

    // "vantorel://pair?v=1&k=…&s=…&h=…&p=…&n=…"; never fails.
    std::string url() const;
    // The key fingerprint of computerKey.
    std::string computerId() const;

    // Pasted or scanned text: trimmed of white space and line breaks, then read as a URL.
    // Never throws.
    static PairingLinkResult parse(std::string_view text);
    static PairingLinkResult parse(const UrlComponents& url);

    // Texts compare as characters, bytes by content, hosts in order.
    friend bool operator==(const PairingPayload& a, const PairingPayload& b);
};

} // namespace vantorel
