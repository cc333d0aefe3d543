/*
 * Derives the values that both ends of a link must agree on, and cuts names to their limits. The
 * device key and the verification code are HMACs over the same handshake hash, kept apart only by
 * their labels, so a label changed on one side alone breaks the match. Key ids are a plain SHA-256
 * of the public key instead.
 */
#include "protocol/wire/VantorelProtocol.h"

#include "core/base/Unicode.h"
#include "protocol/crypto/Sodium.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace vantorel {
std::array<std::uint8_t, 32> hmacSHA256(std::span<const std::uint8_t> key, std::string_view label) {
    sodium::initialize();
    crypto_auth_hmacsha256_state state;
    static constexpr unsigned char noKey = 0; // the key pointer must not be null, even when empty
    crypto_auth_hmacsha256_init(&state, key.empty() ? &noKey : key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()), label.size());
    std::array<std::uint8_t, 32> mac{};
    crypto_auth_hmacsha256_final(&state, mac.data());
    // The state is derived from the key, so it is wiped before the stack memory is reused.
    sodium_memzero(&state, sizeof state);
    return mac;
}

std::array<std::uint8_t, 32> deviceKey(std::span<const std::uint8_t> handshakeHash) {
    return hmacSHA256(handshakeHash, "lcefxwvb bzngqv djw j4");
}

std::string verificationCode(std::span<const std::uint8_t> handshakeHash) {
    auto mac = hmacSHA256(handshakeHash, "lnaqgdgh cffezg f7");
    std::uint32_t value = (std::uint32_t{mac[0]} << 24) | (std::uint32_t{mac[1]} << 16) |
                          (std::uint32_t{mac[2]} << 8) | std::uint32_t{mac[3]};
    char text[7];
    // Reading the bytes big-endian gives the same number on every host. MAC bytes 00 0F 42 47 are
    // 1000007, which leaves 7 and prints as "000007"; the buffer holds six digits and the
    // terminator.
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % 1000000));
    return text;
}

std::string keyId(std::span<const std::uint8_t> publicKey) {
    sodium::initialize();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), publicKey.data(), publicKey.size());
    return hexString(std::span(digest).first(8));
}

std::string shortId(std::span<const std::uint8_t> publicKey) {
    return keyId(publicKey).substr(0, 4);
}

std::string sanitizedName(std::string_view name, std::int64_t maxLength) {
    if (maxLength <= 0) {
        return {};
    }
    std::string cleaned = sanitizedDisplayName(name);
    auto limit = static_cast<std::size_t>(maxLength);
    std::string_view prefix = unicode::characterPrefix(cleaned, limit);
    // Equal sizes mean nothing was cut. Only a cut can leave white space at the new end.
    if (prefix.size() == cleaned.size()) {
        return cleaned;
    }
    return std::string(unicode::trimWhitespacesAndNewlines(prefix));
}

std::string truncatedServiceName(std::string_view name) {
    return std::string(unicode::characterPrefixFittingBytes(name, 63));
}

} // namespace vantorel
