#pragma once

#include <cstdint>

namespace vantorel {

// Why a text is not a usable pairing link. Equal by case and version.
struct PairingLinkError {
    enum class Kind {
        // A pairing link of a later format; `version` is the one it states (2 or more).
        unsupportedVersion,
        // Not a URL, or not of the "vantorel" scheme with the host "pair".
        notPairingLink,
        // A pairing link with an item missing or unusable.
        invalid,
    };

    Kind kind = Kind::invalid;
    std::int64_t version = 0;

    static PairingLinkError unsupportedVersion(std::int64_t version) {
        return {Kind::unsupportedVersion, version};
    }
    static PairingLinkError notPairingLink() { return {Kind::notPairingLink, 0}; }
    static PairingLinkError invalid() { return {Kind::invalid, 0}; }

    friend bool operator==(const PairingLinkError&, const PairingLinkError&) = default;
};

} // namespace vantorel
