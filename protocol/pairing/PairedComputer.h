#pragma once

#include "protocol/pairing/TrustedDevice.h"
#include "protocol/wire/ByteEncoding.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// A paired computer as the phone keeps it. Dates are seconds since 1970.
struct PairedComputer {
    std::string name;
    Bytes publicKey;
    // The pre-shared key of every resume handshake.
    Bytes deviceKey;
    std::vector<std::string> hosts;
    std::uint16_t port = 0;
    // Addresses the user typed in.
    std::vector<std::string> manualAddresses;
    double pairedAt = 0;
    std::optional<double> lastConnectedAt;

    // The key fingerprint of publicKey.
    std::string id() const;

    // Both keys, or nothing (logged) when either is not 32 bytes long.
    std::optional<PeerKeys> usableKeys() const;

    friend bool operator==(const PairedComputer& a, const PairedComputer& b);
};

// Keys in field order; an absent lastConnectedAt is left out. Reading requires name,
// publicKey, deviceKey, port and pairedAt; missing host lists read as empty.
void to_json(nlohmann::ordered_json& json, const PairedComputer& computer);
void from_json(const nlohmann::ordered_json& json, PairedComputer& computer);

} // namespace vantorel
