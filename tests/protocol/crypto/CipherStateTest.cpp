/*
 * Checks CipherState, the keyed cipher with a message counter, by sealing and opening data and
 * watching the counter after each step. Sender and receiver objects share one fixed key and must
 * advance together, since the counter supplies the nonce. The tests cover the state without a key,
 * the nonce layout, failures that must not count, the end of the counter range and the length
 * limits.
 */
#include "support/NoiseTestSupport.h"

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/NoiseError.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantorel {
namespace {

using noisetest::Bytes;
using noisetest::bytesOf;
using noisetest::thrownKind;
using Kind = NoiseError::Kind;

// Fixed, so that separate objects can open each other's messages, and different in each byte, so
// that a mix-up in byte order would show.
CipherState::Key testKey() {
    CipherState::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return key;
}

TEST(CipherStateTest, EmptyStatePassesDataThroughWithoutCounting) {
    // Without a key nothing is sealed or authenticated: the data comes back unchanged, the
    // associated data is ignored, and the counter stays at 0 after all three calls.
    CipherState empty;
    const Bytes data = bytesOf("short");
    EXPECT_EQ(empty.encryptWithAd(bytesOf("ad"), data), data);
    EXPECT_EQ(empty.decryptWithAd(bytesOf("ad"), data), data); // shorter than a tag, still passed
    EXPECT_EQ(empty.encrypt({}), Bytes{});
    EXPECT_FALSE(empty.hasKey());
    EXPECT_EQ(empty.nonce(), 0u);
}

// The nonce is 4 zero bytes and the counter little-endian: check it against libsodium with the
// nonce built by hand, at a counter whose bytes all differ.
TEST(CipherStateTest, SealsWithNoiseNonceLayout) {
    CipherState cipher(testKey());
    const std::uint64_t counter = 0x0807060504030201;
    CipherStateTestAccess::setNonce(cipher, counter);
    const Bytes ad = bytesOf("associated"), plaintext = bytesOf("plaintext");

    // Four zero bytes, then the counter from its lowest byte: 0x0807060504030201 becomes 01 02 up
    // to 08. A big-endian counter or zeros at the other end would give a different ciphertext.
    const std::uint8_t nonce[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // libsodium appends the 16-byte tag to the ciphertext, so the 9 bytes of plaintext need 25.
    Bytes expected(plaintext.size() + 16);
    unsigned long long length = 0;
    const auto key = testKey();
    crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &length, plaintext.data(), plaintext.size(),
                                              ad.data(), ad.size(), nullptr, nonce, key.data());

    EXPECT_EQ(cipher.encryptWithAd(ad, plaintext), expected);
    EXPECT_EQ(cipher.nonce(), counter + 1);
}

TEST(CipherStateTest, RoundTripsAndCountsEachSuccess) {
    CipherState sender(testKey()), receiver(testKey());
    // An empty message still yields a 16-byte tag and uses up one counter value on each side.
    const Bytes empty = sender.encryptWithAd(bytesOf("ad"), {});
    EXPECT_EQ(empty.size(), 16u);
    EXPECT_EQ(receiver.decryptWithAd(bytesOf("ad"), empty), Bytes{});

    const Bytes sealed = sender.encryptWithAd(bytesOf("ad"), bytesOf("second"));
    EXPECT_EQ(sealed.size(), 6u + 16u);
    // Wrong associated data fails and does not count.
    EXPECT_EQ(thrownKind([&] { receiver.decryptWithAd(bytesOf("other"), sealed); }), Kind::decryptFailed);
    EXPECT_EQ(receiver.nonce(), 1u);
    // Opens only because the failed attempt left the receiver at 1, the value the sender used for
    // this message.
    EXPECT_EQ(receiver.decryptWithAd(bytesOf("ad"), sealed), bytesOf("second"));
    EXPECT_EQ(sender.nonce(), 2u);
    EXPECT_EQ(receiver.nonce(), 2u);
}

// Every refused decryption leaves the counter where it was, so the genuine message still opens.
TEST(CipherStateTest, FailedDecryptionKeepsCounter) {
    CipherState sender(testKey());
    const Bytes genuine = sender.encrypt(bytesOf("genuine message"));

    struct Case {
        const char* name;
        // Takes its argument by value, so each case damages a copy and the genuine message stays
        // intact for the last check.
        std::function<Bytes(Bytes)> alter;
    };
    const Case cases[] = {
        {"15 bytes", [](Bytes b) { return Bytes(b.begin(), b.begin() + 15); }},
        {"empty", [](Bytes) { return Bytes{}; }},
        {"flipped tag",
         [](Bytes b) {
             b.back() ^= 1;
             return b;
         }},
        {"flipped body",
         [](Bytes b) {
             b.front() ^= 0x80;
             return b;
         }},
        {"dropped byte",
         [](Bytes b) {
             b.erase(b.begin());
             return b;
         }},
    };
    CipherState receiver(testKey());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownKind([&] { receiver.decrypt(c.alter(genuine)); }), Kind::decryptFailed);
        EXPECT_EQ(receiver.nonce(), 0u);
    }
    // Sealed at counter 0. Had any of the five failures counted, the receiver would now use
    // another nonce and refuse it.
    EXPECT_EQ(receiver.decrypt(genuine), bytesOf("genuine message"));
}

TEST(CipherStateTest, LastCounterValueIsNeverUsed) {
    CipherState sender(testKey()), receiver(testKey());
    // One below the reserved value is the last counter that may be used; using it moves the state
    // to exhaustedNonce, where both directions refuse and the counter stays instead of wrapping to
    // 0 and repeating nonces.
    CipherStateTestAccess::setNonce(sender, CipherState::exhaustedNonce - 1);
    CipherStateTestAccess::setNonce(receiver, CipherState::exhaustedNonce - 1);

    const Bytes last = sender.encrypt(bytesOf("last"));
    EXPECT_EQ(receiver.decrypt(last), bytesOf("last"));
    EXPECT_EQ(sender.nonce(), CipherState::exhaustedNonce);

    EXPECT_EQ(thrownKind([&] { sender.encrypt(bytesOf("more")); }), Kind::nonceExhausted);
    EXPECT_EQ(thrownKind([&] { sender.encryptWithAd({}, {}); }), Kind::nonceExhausted);
    // Exhaustion is reported before the length test of a decryption.
    EXPECT_EQ(thrownKind([&] { receiver.decrypt(Bytes(3)); }), Kind::nonceExhausted);
    EXPECT_EQ(sender.nonce(), CipherState::exhaustedNonce);
    EXPECT_EQ(receiver.nonce(), CipherState::exhaustedNonce);
}

TEST(CipherStateTest, SizeLimits) {
    CipherState sender(testKey());
    // The tag counts towards the limit: 65519 + 16 = 65535, the largest message encrypt produces
    // and decrypt accepts.
    const Bytes largest = sender.encrypt(Bytes(65519, 0x5A));
    EXPECT_EQ(largest.size(), 65535u);

    CipherState receiver(testKey());
    EXPECT_EQ(receiver.decrypt(largest).size(), 65519u);

    struct Case {
        const char* name;
        bool keyed;
        bool encrypting;
        std::size_t length;
    };
    const Case refused[] = {
        {"plaintext 65520", true, true, 65520},
        {"ciphertext 65536", true, false, 65536},
        // The limit comes before everything else, the pass-through of an empty state included.
        {"plaintext 65520, no key", false, true, 65520},
        {"ciphertext 65536, no key", false, false, 65536},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        CipherState cipher = c.keyed ? CipherState(testKey()) : CipherState();
        const Bytes input(c.length);
        // All zeros, so the 65536-byte ciphertext would not authenticate either. Getting
        // messageTooLarge and not decryptFailed shows that the length is tested first.
        EXPECT_EQ(thrownKind([&] { c.encrypting ? cipher.encrypt(input) : cipher.decrypt(input); }),
                  Kind::messageTooLarge);
        EXPECT_EQ(cipher.nonce(), 0u);
    }
    // Only encrypt and decrypt hold the limit; encryptWithAd has none of its own.
    CipherState unlimited(testKey());
    // Here 65520 + 16 = 65536 bytes come out, one more than encrypt would allow, so direct callers
    // must keep to the limit themselves.
    EXPECT_EQ(unlimited.encryptWithAd({}, Bytes(65520)).size(), 65536u);
}

} // namespace
} // namespace vantorel
