/*
 * Checks SymmetricState, the running hash, chaining key and cipher beneath the handshakes, one
 * operation at a time, along with the key agreement and raw key parsing it relies on. Expected
 * values come from fixed hex strings, from a separate SHA-256 helper or from calling hkdf
 * directly. Several tests compare state before and after a call, because a handshake can recover
 * from a bad message only if a failed decryption changes nothing.
 */
#include "support/NoiseTestSupport.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/SymmetricState.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace vantorel {
namespace {

using noisetest::Bytes;
using noisetest::bytesOf;
using noisetest::fixedKey;
using noisetest::fromHex;
using noisetest::thrownKind;
using noisetest::toHex;
using Kind = NoiseError::Kind;

// SHA-256 of a followed by b, computed with libsodium directly so that the expected hash does not
// come from the class under test. The inputs are joined first because the one-shot function takes
// a single buffer.
Bytes sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    Bytes joined(a.begin(), a.end());
    joined.insert(joined.end(), b.begin(), b.end());
    Bytes digest(32);
    crypto_hash_sha256(digest.data(), joined.data(), joined.size());
    return digest;
}

TEST(SymmetricStateTest, ProtocolNameBecomesFirstHash) {
    struct Case {
        std::string name;
        std::string expectedHex;
    };
    // The three lengths sit around the 32-byte hash size: a name that fits is padded with zeros to
    // 32 bytes, a longer one is hashed.
    const Case cases[] = {
        // 31 bytes: one zero byte appended.
        {"Noise_NN_25519_ChaChaPoly_SHA25", toHex(bytesOf("Noise_NN_25519_ChaChaPoly_SHA25")) + "00"},
        // 32 bytes: the name itself.
        {"Noise_NN_25519_ChaChaPoly_SHA256", toHex(bytesOf("Noise_NN_25519_ChaChaPoly_SHA256"))},
        // 36 bytes: SHA-256 of the name.
        {"Noise_IKpsk2_25519_ChaChaPoly_SHA256",
         "7c14c33133d31d72a4e515f79faf585846fa0c2f83a943eccc066c644cdac8c4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " (" + std::to_string(c.name.size()) + " bytes)");
        const SymmetricState state(c.name);
        EXPECT_EQ(toHex(state.handshakeHash()), c.expectedHex);
        // The chaining key starts as a copy of the first hash; the two part ways with the first
        // mixHash or mixKey.
        EXPECT_EQ(state.chainingKey(), state.handshakeHash());
        EXPECT_FALSE(state.cipher().hasKey());
    }
}

TEST(SymmetricStateTest, HkdfMatchesHmacReference) {
    Bytes longKey(70); // longer than an HMAC block, so HMAC hashes it first
    std::iota(longKey.begin(), longKey.end(), 0);
    struct Case {
        const char* name;
        Bytes chainingKey;
        Bytes inputKeyMaterial;
        std::size_t outputs;
        const char* expectedHex;
    };
    // Each output is 32 bytes, so the expected strings hold 96 and 64 bytes. The key takes the
    // place of the HKDF salt, and an empty one must work as well.
    const Case cases[] = {
        // RFC 5869 test case 3 (empty salt and info); its 42-byte OKM is the start of this.
        {"empty key, 3 outputs",
         {},
         Bytes(22, 0x0b),
         3,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8b2fb61057244b36"
         "c6ddd"
         "287f634795e7d80d5fe26bfc36def6dc129c29271a0eb7ab14bd2ca88259f8a3a92ac2ec0e3e4fa046a4b90b"},
        {"70-byte key, 2 outputs", longKey, bytesOf("ikm"), 2,
         "b13229bc80d74d25b646b6f482b79cc71d6cf9f5eee96f2a786041133c5583f4941c10e06ff2a6b1afa7a69d28bdff0155e"
         "c16e7"
         "ebff435e6795735ae9bd4c91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outputs = SymmetricState::hkdf(c.chainingKey, c.inputKeyMaterial, c.outputs);
        ASSERT_EQ(outputs.size(), c.outputs);
        std::string joined;
        for (const auto& output : outputs) {
            joined += toHex(output);
        }
        EXPECT_EQ(joined, c.expectedHex);
    }
    // HKDF numbers its blocks with a single byte starting at 1, so 255 outputs are the most it can
    // give. 0 and 256 are the nearest counts outside that range.
    EXPECT_THROW(SymmetricState::hkdf({}, {}, 0), std::invalid_argument);
    EXPECT_THROW(SymmetricState::hkdf({}, {}, 256), std::invalid_argument);
}

TEST(SymmetricStateTest, EncryptAndHashUnderEmptyCipherHashesPlaintext) {
    SymmetricState state("Noise_IKpsk2_25519_ChaChaPoly_SHA256");
    const auto before = state.handshakeHash();
    const Bytes plaintext = bytesOf("in the clear");
    // Without a key the output equals the input, with no tag added, so a caller can use the same
    // call before and after the first mixKey.
    EXPECT_EQ(state.encryptAndHash(plaintext), plaintext);
    // The new hash is SHA-256 of the old hash followed by the bytes that would be sent, here the
    // plaintext itself.
    EXPECT_EQ(toHex(state.handshakeHash()), toHex(sha256(before, plaintext)));
    // Nothing was encrypted, so no nonce was used up.
    EXPECT_EQ(state.cipher().nonce(), 0u);
}

// The receiving side mixes the ciphertext as received, and only once its tag has verified.
TEST(SymmetricStateTest, DecryptAndHashMixesOnlyAfterSuccess) {
    SymmetricState sender("Noise_IKpsk2_25519_ChaChaPoly_SHA256");
    // Any mixed-in input gives the cipher a key; without one there would be no tag to verify.
    sender.mixKey(bytesOf("shared input"));
    // Copying after mixKey gives the receiver the same key, hash and nonce as the sender.
    SymmetricState receiver = sender;

    const Bytes ciphertext = sender.encryptAndHash(bytesOf("payload"));
    Bytes tampered = ciphertext;
    tampered[3] ^= 0x01;
    const auto hashBefore = receiver.handshakeHash();
    EXPECT_EQ(thrownKind([&] { receiver.decryptAndHash(tampered); }), Kind::decryptFailed);
    EXPECT_EQ(receiver.handshakeHash(), hashBefore);
    // A nonce that advanced on failure would put the receiver one ahead of the sender, and the
    // genuine ciphertext below would no longer decrypt.
    EXPECT_EQ(receiver.cipher().nonce(), 0u);

    EXPECT_EQ(receiver.decryptAndHash(ciphertext), bytesOf("payload"));
    // Equal hashes show that the receiver mixed in the ciphertext, as the sender did, and not the
    // decrypted payload.
    EXPECT_EQ(receiver.handshakeHash(), sender.handshakeHash());
    EXPECT_EQ(receiver.cipher().nonce(), 1u);
}

TEST(SymmetricStateTest, SplitOfFreshStateKeysBothCiphersFromChainingKey) {
    const SymmetricState state("Noise_IKpsk2_25519_ChaChaPoly_SHA256");
    auto [first, second] = state.split();
    // split derives its two keys from the chaining key with empty input, so the expected ciphers
    // can be built by hand. The order counts: the first key belongs to the first cipher.
    const auto keys = SymmetricState::hkdf(state.chainingKey(), {}, 2);
    CipherState expectedFirst(keys[0]), expectedSecond(keys[1]);

    ASSERT_TRUE(first.hasKey());
    ASSERT_TRUE(second.hasKey());
    const Bytes message = bytesOf("message");
    EXPECT_EQ(first.encrypt(message), expectedFirst.encrypt(message));
    EXPECT_EQ(second.encrypt(message), expectedSecond.encrypt(message));
}

TEST(SymmetricStateTest, KeyAgreementIsSymmetric) {
    const auto a = fixedKey(0x11), b = fixedKey(0x22);
    const auto shared = SymmetricState::dh(a, b.publicKey());
    EXPECT_EQ(shared, SymmetricState::dh(b, a.publicKey()));
    // Two all-zero results would also be equal, so the equality above is not enough on its own.
    EXPECT_FALSE(sodium_is_zero(shared.data(), shared.size()));
    EXPECT_TRUE(isUsablePublicKey(a.publicKey().rawRepresentation()));
}

// Public keys that parse (32 bytes) but agree to all zeros: refused by dh and isUsablePublicKey.
TEST(SymmetricStateTest, LowOrderPublicKeysAreRefused) {
    // Keys are little-endian, so 01 followed by zeros is 1, and the last entry, starting with ec,
    // is one below the field prime's ed.
    const char* points[] = {
        "0000000000000000000000000000000000000000000000000000000000000000", // all zero
        "0100000000000000000000000000000000000000000000000000000000000000", // u = 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800", // order 8
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p, a second zero
    };
    const auto privateKey = fixedKey(0x33);
    for (const char* hex : points) {
        SCOPED_TRACE(hex);
        const Bytes raw = fromHex(hex);
        // Parsing stands outside thrownKind because it must succeed: the length is right, and the
        // refusal belongs to dh.
        const auto key = publicKeyFromRaw(raw);
        EXPECT_EQ(thrownKind([&] { SymmetricState::dh(privateKey, key); }), Kind::invalidKey);
        EXPECT_FALSE(isUsablePublicKey(raw));
    }
}

TEST(SymmetricStateTest, RawKeysMustHave32Bytes) {
    // The lengths just below and above 32, and empty input. The same bytes must be refused as a
    // public key and as a private key.
    for (std::size_t length : {0, 31, 33}) {
        SCOPED_TRACE(length);
        const Bytes raw(length, 0x09);
        EXPECT_EQ(thrownKind([&] { publicKeyFromRaw(raw); }), Kind::invalidKey);
        EXPECT_FALSE(isUsablePublicKey(raw));
        // Braces are needed: with parentheses this statement would declare a new variable called
        // raw instead of building a key from the bytes.
        EXPECT_EQ(thrownKind([&] { Curve25519PrivateKey{raw}; }), Kind::invalidKey);
    }
    // The X25519 base point, u = 9, is a valid key, so parsing must accept it and give the same
    // bytes back.
    const Bytes basePoint = fromHex("0900000000000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(toHex(publicKeyFromRaw(basePoint).rawRepresentation()), toHex(basePoint));
}

} // namespace
} // namespace vantorel
