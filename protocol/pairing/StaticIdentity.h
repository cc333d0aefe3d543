#pragma once

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/wire/ByteEncoding.h"

#include <span>
#include <string>
#include <string_view>

namespace vantorel {

class SecretStore;

// The computer's long-term key-agreement key pair: the Noise static key of the responder,
// whose public half goes into the pairing link and whose fingerprint is the computer id.
class StaticIdentity {
  public:
    // A fresh random key.
    StaticIdentity();
    // From 32 stored raw bytes; anything else throws NoiseError(invalidKey).
    explicit StaticIdentity(std::span<const std::uint8_t> rawKey);

    // The identity kept under service and account, or a new one stored there when there is
    // none; what is returned is always what the store holds, so two first starts agree.
    // A stored item that is not a usable key throws KeychainError(errSecDecode) and is left
    // as it is. Store failures throw KeychainError. Blocks; keep it off the GUI thread.
    static StaticIdentity loadOrCreate(SecretStore& store, std::string_view service,
                                       std::string_view account);

    const Curve25519PrivateKey& key() const noexcept { return key_; }
    Bytes rawKey() const;
    Bytes publicKey() const;
    // The key fingerprint of the public key.
    std::string computerId() const;

  private:
    Curve25519PrivateKey key_;
};

} // namespace vantorel
