/*
 * Initializes libsodium, then draws the 32 secret bytes from its random generator and fixes their
 * expiry.
 */
#include "protocol/pairing/PairingSecret.h"

#include "protocol/crypto/Sodium.h"

#include <sodium.h>

namespace vantorel {

PairingSecret::PairingSecret(double lifetime, double now) : secret_(length), expiresAt_(now + lifetime) {
    sodium::initialize();
    randombytes_buf(secret_.data(), secret_.size());
}

} // namespace vantorel
