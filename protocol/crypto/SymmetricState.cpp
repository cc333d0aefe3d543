/*
 * Keeps the handshake's evolving secrets: a chaining key that absorbs each key agreement, a
 * running hash of the transcript, and the cipher currently in force. mixKey and mixKeyAndHash push
 * new material through hkdf and replace the cipher, which restarts its counter at 0.
 * encryptAndHash and decryptAndHash bind each ciphertext to the transcript so far, and split turns
 * the final chaining key into two transport ciphers. Both peers must make matching calls in the
 * same order, or their keys and hashes diverge.
 */
#include "protocol/crypto/SymmetricState.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/Sodium.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace vantorel {
namespace {

static_assert(SymmetricState::hashLength == crypto_hash_sha256_BYTES);
static_assert(SymmetricState::hashLength == crypto_auth_hmacsha256_BYTES);
// HKDF outputs are used directly as cipher keys, so the two sizes must agree.
static_assert(CipherState::keyLength == SymmetricState::hashLength);

// HMAC-SHA256 keyed with a key of any length; libsodium hashes keys longer than a block.
crypto_auth_hmacsha256_state keyedHmac(std::span<const std::uint8_t> key) {
    static const std::uint8_t noKey = 0; // libsodium wants a pointer even for an empty key
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.empty() ? &noKey : key.data(), key.size());
    return state;
}

// Finishes a copy of a keyed state over the concatenation of two parts, so one keying serves
// several messages.
void finishHmac(crypto_auth_hmacsha256_state state, std::span<const std::uint8_t> first,
                std::span<const std::uint8_t> second, std::uint8_t* out) {
    crypto_auth_hmacsha256_update(&state, first.data(), first.size());
    crypto_auth_hmacsha256_update(&state, second.data(), second.size());
    crypto_auth_hmacsha256_final(&state, out);
    // state is a by-value parameter, so this wipes the copy and leaves the caller's keyed state
    // usable.
    sodium_memzero(&state, sizeof state);
}

} // namespace

SymmetricState::SymmetricState(std::string_view protocolName) {
    sodium::initialize();
    // A name of up to 32 bytes is zero-padded, a longer one hashed.
    // "Noise_IKpsk2_25519_ChaChaPoly_SHA256" has 36 characters, so it is hashed.
    if (protocolName.size() <= hashLength) {
        hash_.fill(0);
        std::copy(protocolName.begin(), protocolName.end(), hash_.begin());
    } else {
        crypto_hash_sha256(hash_.data(), reinterpret_cast<const unsigned char*>(protocolName.data()),
                           protocolName.size());
    }
    chainingKey_ = hash_;
}

SymmetricState::~SymmetricState() {
    sodium_memzero(chainingKey_.data(), chainingKey_.size());
}

void SymmetricState::mixHash(std::span<const std::uint8_t> data) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, hash_.data(), hash_.size());
    crypto_hash_sha256_update(&state, data.data(), data.size());
    crypto_hash_sha256_final(&state, hash_.data());
}

void SymmetricState::mixKey(std::span<const std::uint8_t> inputKeyMaterial) {
    auto outputs = hkdf(chainingKey_, inputKeyMaterial, 2);
    chainingKey_ = outputs[0];
    cipher_ = CipherState(outputs[1]);
    // The vector's arrays lie back to back, so one call clears them all: 2 * 32 = 64 bytes.
    sodium_memzero(outputs.data(), outputs.size() * hashLength);
}

void SymmetricState::mixKeyAndHash(std::span<const std::uint8_t> inputKeyMaterial) {
    auto outputs = hkdf(chainingKey_, inputKeyMaterial, 3);
    chainingKey_ = outputs[0];
    // Putting the middle output into the transcript makes every later tag depend on this material
    // through the associated data as well as through the key.
    mixHash(outputs[1]);
    cipher_ = CipherState(outputs[2]);
    sodium_memzero(outputs.data(), outputs.size() * hashLength);
}

std::vector<std::uint8_t> SymmetricState::encryptAndHash(std::span<const std::uint8_t> plaintext) {
    // The associated data is the hash before this ciphertext is added, so mixing must come second;
    // the receiver has to verify with the same value.
    auto ciphertext = cipher_.encryptWithAd(hash_, plaintext);
    mixHash(ciphertext);
    return ciphertext;
}

std::vector<std::uint8_t> SymmetricState::decryptAndHash(std::span<const std::uint8_t> ciphertext) {
    auto plaintext = cipher_.decryptWithAd(hash_, ciphertext);
    // The ciphertext is mixed in, not the plaintext, to match the sender. If decryption throws,
    // hash_ is unchanged.
    mixHash(ciphertext);
    return plaintext;
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
    auto outputs = hkdf(chainingKey_, {}, 2);
    std::pair<CipherState, CipherState> ciphers{CipherState(outputs[0]), CipherState(outputs[1])};
    sodium_memzero(outputs.data(), outputs.size() * hashLength);
    return ciphers;
}

std::vector<SymmetricState::Hash> SymmetricState::hkdf(std::span<const std::uint8_t> chainingKey,
                                                       std::span<const std::uint8_t> inputKeyMaterial,
                                                       std::size_t outputs) {
    // The block counter is a single byte starting at 1, so 255 is the last output it can number.
    if (outputs < 1 || outputs > 255) {
        throw std::invalid_argument("HKDF gives 1 to 255 outputs");
    }
    auto keyed = keyedHmac(chainingKey);
    Hash tempKey;
    // Extract step: the chaining key is the HMAC key and the input is the message. The result then
    // keys every output block.
    finishHmac(keyed, inputKeyMaterial, {}, tempKey.data());
    keyed = keyedHmac(tempKey);
    std::vector<Hash> result(outputs);
    for (std::size_t i = 0; i < outputs; ++i) {
        const std::uint8_t counter = static_cast<std::uint8_t>(i + 1);
        std::span<const std::uint8_t> previous;
        if (i > 0) {
            previous = result[i - 1];
        }
        // Each block covers the previous block and its own number: the first is HMAC(0x01), the
        // second HMAC(first, 0x02).
        finishHmac(keyed, previous, std::span(&counter, 1), result[i].data());
    }
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(tempKey.data(), tempKey.size());
    return result;
}

SymmetricState::Hash SymmetricState::dh(const Curve25519PrivateKey& privateKey,
                                        const Curve25519PublicKey& publicKey) {
    Hash shared;
    // An all-zero result comes from a low-order public key and would be a secret anyone can
    // predict, so it is refused even if the call reports success.
    if (crypto_scalarmult(shared.data(), privateKey.rawRepresentation().data(),
                          publicKey.rawRepresentation().data()) != 0 ||
        sodium_is_zero(shared.data(), shared.size())) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    return shared;
}

Curve25519PublicKey publicKeyFromRaw(std::span<const std::uint8_t> raw) {
    if (raw.size() != Curve25519PublicKey::length) {
        throw NoiseError(NoiseError::Kind::invalidKey);
    }
    Curve25519PublicKey::Raw copy;
    std::copy(raw.begin(), raw.end(), copy.begin());
    return Curve25519PublicKey(copy);
}

bool isUsablePublicKey(std::span<const std::uint8_t> raw) noexcept {
    try {
        const auto key = publicKeyFromRaw(raw);
        // A throwaway private key is enough for the test, because a low-order point gives zeros
        // with any clamped scalar.
        auto shared = SymmetricState::dh(Curve25519PrivateKey::generate(), key);
        sodium_memzero(shared.data(), shared.size());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vantorel
