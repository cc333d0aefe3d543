#pragma once

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/crypto/Curve25519PublicKey.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// The Noise symmetric state over SHA-256: chaining key, handshake hash and the current cipher.
// It lives for one handshake. Every operation either completes or throws and leaves the state as
// it was. The chaining key is wiped on destruction.
class SymmetricState {
  public:
    static constexpr std::size_t hashLength = 32;
    using Hash = std::array<std::uint8_t, hashLength>;

    // InitializeSymmetric: a name of at most 32 bytes, zero-padded, is the first hash; a longer
    // one is hashed.
    explicit SymmetricState(std::string_view protocolName);

    SymmetricState(const SymmetricState&) = default;
    SymmetricState(SymmetricState&&) = default;
    SymmetricState& operator=(const SymmetricState&) = default;
    SymmetricState& operator=(SymmetricState&&) = default;
    ~SymmetricState();

    const CipherState& cipher() const noexcept { return cipher_; }
    const Hash& chainingKey() const noexcept { return chainingKey_; }
    const Hash& handshakeHash() const noexcept { return hash_; }

    void mixHash(std::span<const std::uint8_t> data);
    void mixKey(std::span<const std::uint8_t> inputKeyMaterial);
    void mixKeyAndHash(std::span<const std::uint8_t> inputKeyMaterial);

    // Encrypts with the handshake hash as associated data, then mixes the ciphertext into it.
    std::vector<std::uint8_t> encryptAndHash(std::span<const std::uint8_t> plaintext);
    // Mixes the ciphertext as received, and only once its tag has verified.
    std::vector<std::uint8_t> decryptAndHash(std::span<const std::uint8_t> ciphertext);

    // The two transport cipher states, in the order the handshake hands them out.
    std::pair<CipherState, CipherState> split() const;

    // HKDF with HMAC-SHA256 as Noise defines it: `outputs` (1 to 255) blocks of 32 bytes. The
    // chaining key may have any length.
    static std::vector<Hash> hkdf(std::span<const std::uint8_t> chainingKey,
                                  std::span<const std::uint8_t> inputKeyMaterial, std::size_t outputs);

    // X25519. Throws NoiseError(invalidKey) when the agreement fails or yields 32 zero bytes.
    static Hash dh(const Curve25519PrivateKey& privateKey, const Curve25519PublicKey& publicKey);

  private:
    CipherState cipher_;
    Hash chainingKey_;
    Hash hash_;
};

// A received raw public key. Throws NoiseError(invalidKey) unless it has exactly 32 bytes.
Curve25519PublicKey publicKeyFromRaw(std::span<const std::uint8_t> raw);

// Whether a key would survive a key agreement: 32 bytes, and not a point that agrees to zeros.
// Tried against a fresh random private key; never throws.
bool isUsablePublicKey(std::span<const std::uint8_t> raw) noexcept;

} // namespace vantorel
