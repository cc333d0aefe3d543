#pragma once

#include "protocol/crypto/Curve25519PublicKey.h"

#include <array>
#include <cstdint>
#include <span>

namespace vantorel {

// An X25519 private key with its public key, computed once when the key is made. The private
// bytes are wiped when the key is destroyed.
class Curve25519PrivateKey {
  public:
    static constexpr std::size_t length = 32;
    using Raw = std::array<std::uint8_t, length>;

    // Throws NoiseError(invalidKey) unless raw holds exactly 32 bytes.
    explicit Curve25519PrivateKey(std::span<const std::uint8_t> raw);
    // A fresh key from the system's random source.
    static Curve25519PrivateKey generate();

    Curve25519PrivateKey(const Curve25519PrivateKey&) = default;
    Curve25519PrivateKey(Curve25519PrivateKey&&) = default;
    Curve25519PrivateKey& operator=(const Curve25519PrivateKey&) = default;
    Curve25519PrivateKey& operator=(Curve25519PrivateKey&&) = default;
    ~Curve25519PrivateKey();

    const Raw& rawRepresentation() const noexcept { return raw_; }
    const Curve25519PublicKey& publicKey() const noexcept { return publicKey_; }

  private:
    Raw raw_;
    Curve25519PublicKey publicKey_;
};

} // namespace vantorel
