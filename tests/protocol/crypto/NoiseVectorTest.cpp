// The published cacophony vectors for the 25519 / ChaChaPoly / SHA256 suite, read at run time.

#include "support/NoiseTestSupport.h"

#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/crypto/SymmetricState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace vantorel {
namespace {

using noisetest::Bytes;
using noisetest::fromHex;
using noisetest::toHex;

// Returns a reference into a static object, so it stays valid for the rest of the run. The file is
// read on the first call; if that throws, the static stays uninitialised and the next call tries
// again.
const nlohmann::json& vectorNamed(std::string_view protocolName) {
    static const nlohmann::json vectors = [] {
        // The path is built from the source directory, so the tests don't depend on the working
        // directory.
        std::ifstream file(VANTOREL_SOURCE_DIR
                           "/tests/testdata/noise/cacophony-25519-chachapoly-sha256.json");
        if (!file) {
            throw std::runtime_error("Noise test vectors not found under tests/testdata");
        }
        // The lambda returns by value, so the array is copied out before the parsed document, a
        // temporary, is destroyed.
        return nlohmann::json::parse(file).at("vectors");
    }();
    for (const auto& vector : vectors) {
        if (vector.at("protocol_name") == protocolName) {
            return vector;
        }
    }
    throw std::runtime_error("no vector for " + std::string(protocolName));
}

// at throws when the key is missing, whereas operator[] on a const object would be undefined
// behaviour.
Bytes hexField(const nlohmann::json& object, const char* key) {
    return fromHex(object.at(key).get<std::string>());
}

// Transport messages after the handshake alternate initiator -> responder, responder -> initiator.
struct TransportPair {
    // One side's view of the two directions: its send is keyed like the peer's receive.
    CipherState send;
    CipherState receive;
};

// Both pairs are taken by value, so the nonces advance in copies and the caller's ciphers keep
// their state. Messages must be handled in the vector's order, as each cipher counts its own
// messages.
void expectTransport(const nlohmann::json& messages, std::size_t first, TransportPair initiator,
                     TransportPair responder) {
    for (std::size_t i = first; i < messages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        // Direction is counted from the first transport message, not from index 0: with first = 2,
        // messages 2 and 4 come from the initiator, 3 and 5 from the responder.
        const bool fromInitiator = (i - first) % 2 == 0;
        CipherState& sender = fromInitiator ? initiator.send : responder.send;
        CipherState& receiver = fromInitiator ? responder.receive : initiator.receive;
        const Bytes payload = hexField(messages[i], "payload");
        // Encrypting advances the sender's nonce, so the sealed bytes are made once and used for
        // both checks. Message 4 is the initiator's second and matches only if message 2 has moved
        // the nonce on.
        const Bytes sealed = sender.encrypt(payload);
        EXPECT_EQ(toHex(sealed), messages[i].at("ciphertext"));
        EXPECT_EQ(receiver.decrypt(sealed), payload);
    }
}

TEST(NoiseVectorTest, IKpsk2HandshakeAndTransportMatchPublishedVector) {
    const auto& vector = vectorNamed(NoiseIKpsk2::protocolName);
    const auto& messages = vector.at("messages");
    // Two handshake messages and four transport messages, two in each direction. The check stops
    // the test before messages is indexed.
    ASSERT_EQ(messages.size(), 6u);

    Curve25519PrivateKey initiatorStatic(hexField(vector, "init_static"));
    Curve25519PrivateKey responderStatic(hexField(vector, "resp_static"));
    const Bytes remoteStaticRaw = hexField(vector, "init_remote_static");
    // Confirms that the vector's public key belongs to its private key; otherwise a later mismatch
    // would look like a fault in the handshake.
    ASSERT_EQ(toHex(responderStatic.publicKey().rawRepresentation()), toHex(remoteStaticRaw));

    // The ephemeral keys come from the vector too. With random ones the handshake would still
    // succeed, but its bytes could not be compared with the published ciphertexts.
    NoiseIKpsk2::Initiator initiator(hexField(vector, "init_prologue"), initiatorStatic,
                                     publicKeyFromRaw(remoteStaticRaw),
                                     fromHex(vector.at("init_psks").at(0).get<std::string>()),
                                     Curve25519PrivateKey(hexField(vector, "init_ephemeral")));
    NoiseIKpsk2::Responder responder(hexField(vector, "resp_prologue"), responderStatic,
                                     Curve25519PrivateKey(hexField(vector, "resp_ephemeral")));

    const Bytes message1 = initiator.writeMessage1(hexField(messages[0], "payload"));
    // Comparing bytes with the vector catches mistakes that both roles share, which a handshake
    // between the two of them would not reveal.
    EXPECT_EQ(toHex(message1), messages[0].at("ciphertext"));
    const auto [initiatorKey, payload1] = responder.readMessage1(message1);
    EXPECT_EQ(initiatorKey, initiatorStatic.publicKey());
    EXPECT_EQ(payload1, hexField(messages[0], "payload"));

    // The responder's psk is supplied at this point, after message 1 has been read.
    auto [message2, responderResult] = responder.writeMessage2(
        hexField(messages[1], "payload"), fromHex(vector.at("resp_psks").at(0).get<std::string>()));
    EXPECT_EQ(toHex(message2), messages[1].at("ciphertext"));
    auto [payload2, initiatorResult] = initiator.readMessage2(message2);
    EXPECT_EQ(payload2, hexField(messages[1], "payload"));

    EXPECT_EQ(toHex(initiatorResult.handshakeHash), vector.at("handshake_hash"));
    EXPECT_EQ(toHex(responderResult.handshakeHash), vector.at("handshake_hash"));
    EXPECT_EQ(initiatorResult.remoteStatic, responderStatic.publicKey());
    EXPECT_EQ(responderResult.remoteStatic, initiatorStatic.publicKey());

    // Transport starts at index 2, after the two handshake messages.
    expectTransport(messages, 2, {initiatorResult.send, initiatorResult.receive},
                    {responderResult.send, responderResult.receive});
}

// NN has a 32-byte protocol name, used as the first hash without hashing, and its first message
// travels under the empty cipher: both paths the IKpsk2 vector never takes.
TEST(NoiseVectorTest, SymmetricStateReproducesNNVector) {
    const auto& vector = vectorNamed("Noise_NN_25519_ChaChaPoly_SHA256");
    const auto& messages = vector.at("messages");
    Curve25519PrivateKey initiatorEphemeral(hexField(vector, "init_ephemeral"));
    Curve25519PrivateKey responderEphemeral(hexField(vector, "resp_ephemeral"));

    // Both sides of NN are played by hand on bare SymmetricState objects. Each must mix the same
    // values in the same order, or the hashes part and the next decryption fails.
    SymmetricState initiator(vector.at("protocol_name").get<std::string>());
    initiator.mixHash(hexField(vector, "init_prologue"));
    SymmetricState responder(vector.at("protocol_name").get<std::string>());
    responder.mixHash(hexField(vector, "resp_prologue"));

    // -> e
    const auto& initiatorPublic = initiatorEphemeral.publicKey().rawRepresentation();
    Bytes message1(initiatorPublic.begin(), initiatorPublic.end());
    // The ephemeral key goes into the hash before the payload is processed, in the order in which
    // the two appear in the message.
    initiator.mixHash(initiatorPublic);
    // No key has been mixed in yet, so the payload comes back unencrypted and without a tag, but
    // it still enters the hash.
    const Bytes payload1 = initiator.encryptAndHash(hexField(messages[0], "payload"));
    message1.insert(message1.end(), payload1.begin(), payload1.end());
    EXPECT_EQ(toHex(message1), messages[0].at("ciphertext"));

    const auto message1View = std::span<const std::uint8_t>(message1);
    // The first 32 bytes are the sender's ephemeral key, and the rest is the payload.
    responder.mixHash(message1View.first(32));
    EXPECT_EQ(responder.decryptAndHash(message1View.subspan(32)), hexField(messages[0], "payload"));

    // <- e, ee
    const auto& responderPublic = responderEphemeral.publicKey().rawRepresentation();
    Bytes message2(responderPublic.begin(), responderPublic.end());
    responder.mixHash(responderPublic);
    // mixKey has to come before encryptAndHash: it gives the cipher its first key, so this payload
    // is encrypted and gains a 16-byte tag.
    responder.mixKey(SymmetricState::dh(responderEphemeral, initiatorEphemeral.publicKey()));
    const Bytes payload2 = responder.encryptAndHash(hexField(messages[1], "payload"));
    message2.insert(message2.end(), payload2.begin(), payload2.end());
    EXPECT_EQ(toHex(message2), messages[1].at("ciphertext"));

    const auto message2View = std::span<const std::uint8_t>(message2);
    initiator.mixHash(message2View.first(32));
    // The same secret from the other side: own private key with the peer's public key taken from
    // the message.
    initiator.mixKey(SymmetricState::dh(initiatorEphemeral, publicKeyFromRaw(message2View.first(32))));
    EXPECT_EQ(initiator.decryptAndHash(message2View.subspan(32)), hexField(messages[1], "payload"));

    EXPECT_EQ(toHex(initiator.handshakeHash()), vector.at("handshake_hash"));
    EXPECT_EQ(toHex(responder.handshakeHash()), vector.at("handshake_hash"));

    auto [initiatorSend, initiatorReceive] = initiator.split();
    // split returns the initiator-to-responder cipher first on both sides, so the responder
    // receives with the first and sends with the second.
    auto [responderReceive, responderSend] = responder.split();
    expectTransport(messages, 2, {initiatorSend, initiatorReceive}, {responderSend, responderReceive});
}

} // namespace
} // namespace vantorel
