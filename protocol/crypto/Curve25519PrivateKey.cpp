/*
 * Builds X25519 private keys from given bytes or from libsodium's random generator, deriving the
 * public half during construction. generate goes through the same constructor as imported keys.
 */
#include "protocol/crypto/Curve25519PrivateKey.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/Sodium.h"

#include <sodium.h>

#include <algorithm>

namespace vantorel {
namespace {

Curve25519PublicKey::Raw publicKeyOf(const Curve25519PrivateKey::Raw& raw) {
    sodium::initialize();
    Curve25519PublicKey::Raw publicRaw;
    // The base-point multiple of a clamped scalar is never zero, so this cannot fail.
    crypto_scalarmult_base(publicRaw.data(), raw.data());
    return publicRaw;
}

Curve25519PrivateKey::Raw checkedRaw(std::span<const std::uint8_t> raw) {
    // Checked before copying, since a longer span would overrun the fixed array.
    if (raw.size() != Curve25519PrivateKey::length) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    Curve25519PrivateKey::Raw copy;
    std::copy(raw.begin(), raw.end(), copy.begin());
    return copy;
}

} // namespace

// raw_ is declared before publicKey_, so it is already filled when publicKeyOf reads it.
Curve25519PrivateKey::Curve25519PrivateKey(std::span<const std::uint8_t> raw)
    : raw_(checkedRaw(raw)), publicKey_(publicKeyOf(raw_)) {}

Curve25519PrivateKey Curve25519PrivateKey::generate() {
    sodium::initialize();
    Raw raw;
    randombytes_buf(raw.data(), raw.size());
    Curve25519PrivateKey key{std::span<const std::uint8_t>(raw)};
    // The key holds its own copy, so this local one must be wiped separately.
    sodium_memzero(raw.data(), raw.size());
    return key;
}

Curve25519PrivateKey::~Curve25519PrivateKey() {
    sodium_memzero(raw_.data(), raw_.size());
}

} // namespace vantorel
