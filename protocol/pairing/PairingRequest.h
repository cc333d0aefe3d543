#pragma once

#include "protocol/wire/ByteEncoding.h"

#include <string>

namespace vantorel {

// A phone asking to pair, as the user is shown it for approval.
struct PairingRequest {
    // Cleaned and cut to 40 characters.
    std::string deviceName;
    // The phone's 32-byte static public key from the handshake.
    Bytes devicePublicKey;
    // The key fingerprint of devicePublicKey (16 hex digits) and its first 4 characters.
    std::string deviceId;
    std::string shortId;
    // Six digits the user compares with the phone's.
    std::string verificationCode;
    // The phone's address text.
    std::string host;
    std::string platform;
    std::string appVersion;
    // Another trusted, not removed device seen by this server has the same name, ignoring case.
    bool nameAlreadyPaired = false;

    friend bool operator==(const PairingRequest&, const PairingRequest&) = default;
};

} // namespace vantorel
