/*
 * Seals and opens byte strings with libsodium's IETF ChaCha20-Poly1305, deriving each call's nonce
 * from a stored counter. The transport calls encrypt and decrypt check a size limit, then hand
 * over to encryptWithAd and decryptWithAd with empty associated data. Sealing and opening advance
 * the same counter, so a peer stays in step only if it opens messages in the order they were
 * sealed.
 */
#include "protocol/crypto/CipherState.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/Sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace vantorel {
namespace {

static_assert(CipherState::keyLength == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(CipherState::tagLength == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(CipherState::nonceLength == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);

// Four zero bytes, then the counter little-endian.
std::array<std::uint8_t, CipherState::nonceLength> nonceBytes(std::uint64_t counter) {
    std::array<std::uint8_t, CipherState::nonceLength> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Shifting out one byte at a time gives the same layout on any host: counter 258 (0x0102)
        // sets byte 4 to 2 and byte 5 to 1.
        bytes[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    return bytes;
}

} // namespace

CipherState::CipherState(const Key& key) : key_(key), hasKey_(true) {
    sodium::initialize();
}

CipherState::~CipherState() {
    // A plain fill just before destruction could be optimised away; sodium_memzero is not.
    sodium_memzero(key_.data(), key_.size());
}

std::vector<std::uint8_t> CipherState::encryptWithAd(std::span<const std::uint8_t> ad,
                                                     std::span<const std::uint8_t> plaintext) {
    if (!hasKey_) {
        return {plaintext.begin(), plaintext.end()};
    }
    // Refusing the largest value keeps the increment below from wrapping to 0, which would repeat
    // a nonce under the same key.
    if (nonce_ == exhaustedNonce) {
        throw NoiseError(NoiseError::Kind::nonceExhausted);
    }
    const auto nonce = nonceBytes(nonce_);
    std::vector<std::uint8_t> sealed(plaintext.size() + tagLength);
    unsigned long long sealedLength = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &sealedLength, plaintext.data(),
                                                  plaintext.size(), ad.data(), ad.size(), nullptr,
                                                  nonce.data(), key_.data()) != 0) {
        throw std::runtime_error("ChaCha20-Poly1305 refused to seal");
    }
    ++nonce_;
    return sealed;
}

std::vector<std::uint8_t> CipherState::decryptWithAd(std::span<const std::uint8_t> ad,
                                                     std::span<const std::uint8_t> ciphertext) {
    if (!hasKey_) {
        return {ciphertext.begin(), ciphertext.end()};
    }
    if (nonce_ == exhaustedNonce) {
        throw NoiseError(NoiseError::Kind::nonceExhausted);
    }
    // Guards the subtraction below, which would wrap for shorter input. Exactly 16 bytes is valid:
    // an empty plaintext and its tag.
    if (ciphertext.size() < tagLength) {
        throw NoiseError(NoiseError::Kind::decryptFailed);
    }
    const auto nonce = nonceBytes(nonce_);
    std::vector<std::uint8_t> opened(ciphertext.size() - tagLength);
    unsigned long long openedLength = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &openedLength, nullptr, ciphertext.data(),
                                                  ciphertext.size(), ad.data(), ad.size(), nonce.data(),
                                                  key_.data()) != 0) {
        // The counter has not moved, so a forged message does not put the receiver out of step and
        // the genuine one can still be opened.
        throw NoiseError(NoiseError::Kind::decryptFailed);
    }
    ++nonce_;
    return opened;
}

std::vector<std::uint8_t> CipherState::encrypt(std::span<const std::uint8_t> plaintext) {
    // The limit leaves room for the tag: 65535 - 16 = 65519 bytes. It applies even without a key.
    if (plaintext.size() > maxPlaintextLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    return encryptWithAd({}, plaintext);
}

std::vector<std::uint8_t> CipherState::decrypt(std::span<const std::uint8_t> ciphertext) {
    if (ciphertext.size() > maxCiphertextLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge);
    }
    return decryptWithAd({}, ciphertext);
}

} // namespace vantorel
