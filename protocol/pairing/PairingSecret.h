#pragma once

#include "protocol/wire/ByteEncoding.h"

namespace vantorel {

// The one-time secret of a pairing offer: the pre-shared key of the pairing handshake while it
// is valid. Dates are seconds since 1970.
class PairingSecret {
  public:
    static constexpr std::size_t length = 32;

    // 32 fresh random bytes, valid until now + lifetime.
    PairingSecret(double lifetime, double now);

    const Bytes& secret() const noexcept { return secret_; }
    double expiresAt() const noexcept { return expiresAt_; }

    // Strictly before expiresAt; at expiresAt itself the secret is spent.
    bool isValid(double at) const noexcept { return at < expiresAt_; }

  private:
    Bytes secret_;
    double expiresAt_;
};

} // namespace vantorel
