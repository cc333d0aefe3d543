#pragma once

#include "protocol/crypto/Curve25519PublicKey.h"
#include "protocol/wire/ByteEncoding.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// The two keys of a pairing in the form a handshake takes them.
struct PeerKeys {
    Curve25519PublicKey publicKey;
    std::array<std::uint8_t, 32> deviceKey;
};

// A paired phone as the computer keeps it. The whole list lives as one JSON array in the
// keychain; dates are seconds since 1970.
struct TrustedDevice {
    std::string name;
    Bytes publicKey;
    // The pre-shared key of every resume handshake.
    Bytes deviceKey;
    double pairedAt = 0;
    std::optional<double> lastSeenAt;
    bool enabled = true;
    std::optional<std::string> platform;
    std::optional<std::string> appVersion;
    std::optional<double> removedAt;

    // The key fingerprint of publicKey.
    std::string id() const;

    // Both keys, or nothing when either is not 32 bytes long. Stored records are read whatever
    // the length of their keys, so a damaged one must not reach a handshake; it is logged.
    std::optional<PeerKeys> usableKeys() const;

    // Texts compare canonically (as characters), bytes by content, dates exactly.
    friend bool operator==(const TrustedDevice& a, const TrustedDevice& b);
};

// Keys in field order; absent optionals are left out. Reading requires name, publicKey,
// deviceKey and pairedAt; a missing "enabled" reads as true; null counts as missing for the
// optional keys; unknown keys are ignored. Failures throw DecodingError for the first field
// that fails, in field order.
void to_json(nlohmann::ordered_json& json, const TrustedDevice& device);
void from_json(const nlohmann::ordered_json& json, TrustedDevice& device);

} // namespace vantorel
