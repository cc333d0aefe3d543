/*
 * Draws a fresh random pairing secret, once libsodium is initialised, that expires lifetime after
 * now.
 */
#include "protocol/PairingSecret.h"

#include "protocol/Sodium.h"

#include <sodium.h>

namespace vantorel {

PairingSecret::PairingSecret(double lifetime, double now) : secret_(length), expiresAt_(now + lifetime) {
    sodium::initialize();
    randombytes_buf(secret_.data(), secret_.size());
}

} // namespace vantorel
