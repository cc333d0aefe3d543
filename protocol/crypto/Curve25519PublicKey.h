#pragma once

#include <array>
#include <cstdint>

namespace vantorel {

// An X25519 public key in its 32-byte raw form. Any 32 bytes make one; whether a key is usable
// shows only in a key agreement (see publicKeyFromRaw and isUsablePublicKey in SymmetricState.h).
class Curve25519PublicKey {
  public:
    static constexpr std::size_t length = 32;
    using Raw = std::array<std::uint8_t, length>;

    explicit Curve25519PublicKey(const Raw& raw) noexcept : raw_(raw) {}

    const Raw& rawRepresentation() const noexcept { return raw_; }

    friend bool operator==(const Curve25519PublicKey&, const Curve25519PublicKey&) = default;

  private:
    Raw raw_;
};

} // namespace vantorel
