#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace vantorel {

// The Noise cipher state: ChaCha20-Poly1305 under an optional key with a 64-bit counter nonce.
// Without a key it passes data through. The counter only ever grows, by one per successful
// call under a key; a call that throws leaves it where it was. The key is wiped on destruction.
class CipherState {
  public:
    static constexpr std::size_t keyLength = 32;
    static constexpr std::size_t tagLength = 16;
    static constexpr std::size_t nonceLength = 12;
    static constexpr std::size_t maxCiphertextLength = 65535;
    static constexpr std::size_t maxPlaintextLength = maxCiphertextLength - tagLength;
    // The counter value at which the state refuses every further call.
    static constexpr std::uint64_t exhaustedNonce = std::numeric_limits<std::uint64_t>::max();

    using Key = std::array<std::uint8_t, keyLength>;

    // The empty cipher state: no key, counter 0.
    CipherState() noexcept = default;
    explicit CipherState(const Key& key);

    CipherState(const CipherState&) = default;
    CipherState(CipherState&&) = default;
    CipherState& operator=(const CipherState&) = default;
    CipherState& operator=(CipherState&&) = default;
    ~CipherState();

    bool hasKey() const noexcept { return hasKey_; }
    // The next nonce to use.
    std::uint64_t nonce() const noexcept { return nonce_; }

    // Ciphertext followed by the 16-byte tag. Throws NoiseError(nonceExhausted).
    std::vector<std::uint8_t> encryptWithAd(std::span<const std::uint8_t> ad,
                                            std::span<const std::uint8_t> plaintext);
    // Throws NoiseError(nonceExhausted, decryptFailed).
    std::vector<std::uint8_t> decryptWithAd(std::span<const std::uint8_t> ad,
                                            std::span<const std::uint8_t> ciphertext);

    // Transport messages: empty associated data, and the size limits checked before anything
    // else (NoiseError(messageTooLarge)).
    std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> plaintext);
    std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> ciphertext);

  private:
    friend struct CipherStateTestAccess; // defined by the tests only, to place the counter

    Key key_{};
    bool hasKey_ = false;
    std::uint64_t nonce_ = 0;
};

} // namespace vantorel
