/*
 * Drives an Initiator and a Responder through the two-message IKpsk2 handshake and checks both
 * what they agree on and how they refuse bad calls. Message 1 goes from initiator to responder,
 * message 2 comes back, and each side then holds a Result with a handshake hash, the peer's static
 * key and a cipher for each direction. Since all keys are fixed, two roles given the same calls
 * produce the same bytes. The tests lean on that to show that a refused call left a role's state
 * unchanged.
 */
#include "support/NoiseTestSupport.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/NoiseIKpsk2.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantorel {
namespace {

using noisetest::Bytes;
using noisetest::bytesOf;
using noisetest::fixedKey;
using noisetest::thrownKind;
using Kind = NoiseError::Kind;
using NoiseIKpsk2::Initiator;
using NoiseIKpsk2::Responder;
using NoiseIKpsk2::Result;

// Noise caps a message at 65535 bytes. Message 1 spends 96 of them: 32 for the ephemeral key, 32 +
// 16 for the encrypted static key and its tag, and 16 for the payload tag, which leaves 65439.
constexpr std::size_t largestPayload1 = 65535 - 96;
// Message 2 carries no static key, so its overhead is 32 + 16 = 48 bytes and 65487 remain for the
// payload.
constexpr std::size_t largestPayload2 = 65535 - 48;

// Both sides of one handshake with fixed keys; every helper makes fresh, identical role objects,
// so a role that failed a call can be compared with one that never did.
class NoiseIKpsk2Test : public ::testing::Test {
  protected:
    const Curve25519PrivateKey initiatorStatic = fixedKey(0x01);
    const Curve25519PrivateKey responderStatic = fixedKey(0x02);
    const Bytes prologue = bytesOf("zudurede/1");
    const Bytes psk = Bytes(32, 0x5C);

    // The psk is a parameter here because an Initiator takes it at construction, while a Responder
    // is given it later, in writeMessage2. The initiator must also know the responder's static
    // public key beforehand.
    Initiator initiator(const Bytes& initiatorPsk) const {
        return Initiator(prologue, initiatorStatic, responderStatic.publicKey(), initiatorPsk,
                         fixedKey(0x03));
    }
    Initiator initiator() const { return initiator(psk); }
    // No initiator key is passed in: the responder learns it from message 1.
    Responder responder(const Bytes& responderPrologue) const {
        return Responder(responderPrologue, responderStatic, fixedKey(0x04));
    }
    Responder responder() const { return responder(prologue); }

    // A responder that has read message 1, and that message.
    std::pair<Responder, Bytes> responderAfterMessage1() const {
        // The payload is part of the handshake hash, so message 2 built on this state fits only an
        // initiator that also sent "request".
        auto first = initiator().writeMessage1(bytesOf("request"));
        auto r = responder();
        r.readMessage1(first);
        return {std::move(r), std::move(first)};
    }
    // An initiator that has sent message 1, and the genuine message 2 answering it.
    std::pair<Initiator, Bytes> initiatorAwaitingMessage2() const {
        auto i = initiator();
        const auto first = i.writeMessage1(bytesOf("request"));
        auto r = responder();
        r.readMessage1(first);
        // Message 2 fits any initiator from this helper, not just the one returned with it,
        // because keys and payload are the same on every call.
        return {std::move(i), r.writeMessage2(bytesOf("response"), psk).first};
    }
};

// The results are taken by non-const reference because encrypting and decrypting advance the
// nonces inside them. One side's send must be keyed like the other side's receive, so swapped
// ciphers fail here.
void expectTransportBothWays(Result& initiatorSide, Result& responderSide) {
    EXPECT_EQ(responderSide.receive.decrypt(initiatorSide.send.encrypt(bytesOf("to responder"))),
              bytesOf("to responder"));
    EXPECT_EQ(initiatorSide.receive.decrypt(responderSide.send.encrypt(bytesOf("to initiator"))),
              bytesOf("to initiator"));
}

TEST_F(NoiseIKpsk2Test, CompleteHandshakeAgreesOnEverything) {
    // Zero matters as a length: an empty payload still gets its 16-byte tag, so the messages are
    // 96 and 48 bytes long and not shorter.
    for (const std::size_t payloadLength : {0, 1, 200}) {
        SCOPED_TRACE(payloadLength);
        const Bytes payload1(payloadLength, 0x31), payload2(payloadLength, 0x32);
        auto i = initiator();
        auto r = responder();

        const Bytes message1 = i.writeMessage1(payload1);
        EXPECT_EQ(message1.size(), 96 + payloadLength);
        const auto [initiatorKey, read1] = r.readMessage1(message1);
        EXPECT_EQ(initiatorKey, initiatorStatic.publicKey());
        EXPECT_EQ(read1, payload1);

        auto [message2, responderResult] = r.writeMessage2(payload2, psk);
        EXPECT_EQ(message2.size(), 48 + payloadLength);
        auto [read2, initiatorResult] = i.readMessage2(message2);
        EXPECT_EQ(read2, payload2);

        // The hash covers the prologue, the keys and both ciphertexts, so equal hashes mean that
        // both sides saw the same exchange.
        EXPECT_EQ(initiatorResult.handshakeHash, responderResult.handshakeHash);
        EXPECT_EQ(initiatorResult.remoteStatic, responderStatic.publicKey());
        EXPECT_EQ(responderResult.remoteStatic, initiatorStatic.publicKey());
        expectTransportBothWays(initiatorResult, responderResult);
    }
}

TEST_F(NoiseIKpsk2Test, SameInputsGiveSameBytes) {
    // One complete handshake with new role objects. The tuple also holds the first transport
    // message of each direction, so a difference in the final cipher keys would show up as well as
    // one in the messages.
    auto run = [&] {
        auto i = initiator();
        auto r = responder();
        const Bytes message1 = i.writeMessage1(bytesOf("request"));
        r.readMessage1(message1);
        auto [message2, responderResult] = r.writeMessage2(bytesOf("response"), psk);
        auto initiatorResult = i.readMessage2(message2).second;
        return std::tuple{message1, message2, initiatorResult.handshakeHash,
                          initiatorResult.send.encrypt(bytesOf("first")),
                          responderResult.send.encrypt(bytesOf("first"))};
    };
    EXPECT_EQ(run(), run());
}

TEST_F(NoiseIKpsk2Test, LargestPayloadsFillOneMessage) {
    auto i = initiator();
    // One byte too many: 65440 + 96 = 65536. The same initiator goes on to write the largest
    // message that fits, so the refusal must not use up its single message 1.
    EXPECT_EQ(thrownKind([&] { i.writeMessage1(Bytes(largestPayload1 + 1)); }), Kind::messageTooLarge);
    const Bytes message1 = i.writeMessage1(Bytes(largestPayload1, 0x41));
    EXPECT_EQ(message1.size(), 65535u);
    // Equal bytes from an initiator that never failed show that the refused call changed neither
    // the hash nor the keys.
    EXPECT_EQ(message1, initiator().writeMessage1(Bytes(largestPayload1, 0x41)));

    auto r = responder();
    EXPECT_EQ(r.readMessage1(message1).second.size(), largestPayload1);
    // The same edge on the other side: 65488 + 48 = 65536 is refused, and this responder must
    // still be able to write message 2 afterwards.
    EXPECT_EQ(thrownKind([&] { r.writeMessage2(Bytes(largestPayload2 + 1), psk); }), Kind::messageTooLarge);
    const Bytes message2 = r.writeMessage2(Bytes(largestPayload2, 0x42), psk).first;
    EXPECT_EQ(message2.size(), 65535u);
    EXPECT_EQ(i.readMessage2(message2).first.size(), largestPayload2);
}

TEST_F(NoiseIKpsk2Test, MessageLengthsOutsideTheBoundsAreRefused) {
    struct Case {
        std::size_t length;
        Kind expected;
    };
    // 95 is one byte less than message 1 with an empty payload, and 65536 is one byte more than
    // Noise allows. The two ends are reported as different kinds.
    for (const auto& c : {Case{0, Kind::malformedMessage}, Case{95, Kind::malformedMessage},
                          Case{65536, Kind::messageTooLarge}}) {
        SCOPED_TRACE("message 1 of " + std::to_string(c.length));
        auto r = responder();
        EXPECT_EQ(thrownKind([&] { r.readMessage1(Bytes(c.length, 0x09)); }), c.expected);
    }
    // For message 2 the lower edge is 47, one byte less than the 48 that an empty payload needs.
    for (const auto& c : {Case{0, Kind::malformedMessage}, Case{47, Kind::malformedMessage},
                          Case{65536, Kind::messageTooLarge}}) {
        SCOPED_TRACE("message 2 of " + std::to_string(c.length));
        auto [i, genuine] = initiatorAwaitingMessage2();
        EXPECT_EQ(thrownKind([&] { i.readMessage2(Bytes(c.length, 0x09)); }), c.expected);
        // The length check must come before any change of state, or the initiator could no longer
        // open the genuine answer.
        EXPECT_EQ(i.readMessage2(genuine).first, bytesOf("response"));
    }
}

TEST_F(NoiseIKpsk2Test, PskMustHave32Bytes) {
    // 31 and 33 sit on either side of the one valid length. The filler byte is the same as in the
    // fixture's psk, so nothing but the length differs.
    for (const std::size_t length : {0, 31, 33}) {
        SCOPED_TRACE(length);
        const Bytes wrongPsk(length, 0x5C);
        auto i = initiator(wrongPsk); // stored without a test
        // The psk takes part in the keys only at message 2, yet its length is already checked
        // here, so the initiator learns of a bad psk before it has sent anything.
        EXPECT_EQ(thrownKind([&] { i.writeMessage1({}); }), Kind::invalidKey);

        auto [r, message1] = responderAfterMessage1();
        EXPECT_EQ(thrownKind([&] { r.writeMessage2({}, wrongPsk); }), Kind::invalidKey);
        // Still waiting for its psk, and no different from a responder that never failed.
        EXPECT_EQ(r.writeMessage2({}, psk).first,
                  responderAfterMessage1().first.writeMessage2({}, psk).first);
    }
}

TEST_F(NoiseIKpsk2Test, CallsOutOfOrderAreMalformed) {
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Each entry builds its own roles and runs a whole sequence, of which the last call is the one
    // that must be refused. The messages replayed are genuine, so the refusal comes from the
    // role's state and not from the bytes.
    const Case cases[] = {
        {"message 1 written twice",
         [this] {
             auto i = initiator();
             i.writeMessage1({});
             i.writeMessage1({});
         }},
        {"message 2 read before message 1 was written",
         [this] { initiator().readMessage2(initiatorAwaitingMessage2().second); }},
        {"message 1 read twice",
         [this] {
             auto [r, message1] = responderAfterMessage1();
             r.readMessage1(message1);
         }},
        {"message 2 written before message 1 was read", [this] { responder().writeMessage2({}, psk); }},
        {"finished initiator writes message 1",
         [this] {
             auto [i, message2] = initiatorAwaitingMessage2();
             i.readMessage2(message2);
             i.writeMessage1({});
         }},
        {"finished initiator reads message 2 again",
         [this] {
             auto [i, message2] = initiatorAwaitingMessage2();
             i.readMessage2(message2);
             i.readMessage2(message2);
         }},
        {"finished responder reads message 1 again",
         [this] {
             auto [r, message1] = responderAfterMessage1();
             r.writeMessage2({}, psk);
             r.readMessage1(message1);
         }},
        {"finished responder writes message 2 again",
         [this] {
             auto [r, message1] = responderAfterMessage1();
             r.writeMessage2({}, psk);
             r.writeMessage2({}, psk);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownKind([&] { c.call(); }), Kind::malformedMessage);
    }
}

// Any altered byte of a message is refused, and the refused call leaves the role untouched: the
// genuine message still completes the same handshake.
TEST_F(NoiseIKpsk2Test, AlteredMessagesAreRefusedAndGenuineOnesStillWork) {
    // The same alteration is applied to both messages, which works because each starts with a
    // 32-byte ephemeral key followed by encrypted data.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> alter;
        Kind expected;
    };
    // A changed ephemeral key is still a usable key but leads to other secrets, so decryption
    // fails; a zeroed one makes the key agreement itself come out as zeros, hence invalidKey. Byte
    // 40 lies in the encrypted static key of message 1, and on the first tag byte of message 2,
    // whose 8-byte payload ends at byte 39. One byte short leaves 102 and 55 bytes, still above
    // the minimums of 96 and 48, so the tag catches it and not the length check.
    const Case cases[] = {
        {"ephemeral key", [](Bytes& m) { m[0] ^= 0x02; }, Kind::decryptFailed},
        {"ephemeral key zeroed", [](Bytes& m) { std::fill(m.begin(), m.begin() + 32, 0); }, Kind::invalidKey},
        {"encrypted body", [](Bytes& m) { m[40] ^= 0x01; }, Kind::decryptFailed},
        {"last tag byte", [](Bytes& m) { m.back() ^= 0x80; }, Kind::decryptFailed},
        {"one byte short", [](Bytes& m) { m.pop_back(); }, Kind::decryptFailed},
    };
    const Bytes genuine1 = initiator().writeMessage1(bytesOf("request"));
    auto [untouched, genuine2] = initiatorAwaitingMessage2();
    // The reference hash comes from an initiator that never saw an altered message.
    const auto expectedHash = untouched.readMessage2(genuine2).second.handshakeHash;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = responder();
        Bytes altered1 = genuine1;
        c.alter(altered1);
        EXPECT_EQ(thrownKind([&] { r.readMessage1(altered1); }), c.expected);
        // If the refused read had kept the altered ephemeral key in its hash, the genuine message
        // would no longer decrypt.
        EXPECT_EQ(r.readMessage1(genuine1).second, bytesOf("request"));

        // A new initiator for each case, in the very state that genuine2 answers.
        auto i = initiatorAwaitingMessage2().first;
        Bytes altered2 = genuine2;
        c.alter(altered2);
        EXPECT_EQ(thrownKind([&] { i.readMessage2(altered2); }), c.expected);
        auto [payload, result] = i.readMessage2(genuine2);
        EXPECT_EQ(payload, bytesOf("response"));
        EXPECT_EQ(result.handshakeHash, expectedHash);
    }
}

TEST_F(NoiseIKpsk2Test, DisagreeingSidesFailWhereTheyFirstCanTell) {
    // Different prologues: the responder cannot open the initiator's static key.
    {
        // The prologue is never sent; it is mixed into the hash that authenticates each encrypted
        // field, so a mismatch appears at the first of them.
        auto r = responder(bytesOf("zudurede/2"));
        EXPECT_EQ(thrownKind([&] { r.readMessage1(initiator().writeMessage1({})); }), Kind::decryptFailed);
    }
    // The initiator holds a key that is not the responder's.
    {
        // The initiator agrees on a secret with the key it was given, the responder with its own
        // static key, so the keys protecting the static key in message 1 differ.
        Initiator mistaken(prologue, initiatorStatic, fixedKey(0x07).publicKey(), psk, fixedKey(0x03));
        auto r = responder();
        EXPECT_EQ(thrownKind([&] { r.readMessage1(mistaken.writeMessage1({})); }), Kind::decryptFailed);
    }
    // A responder key that agrees to zeros is refused before anything is sent.
    {
        // Thirty-two zero bytes have the right length and parse as a key, so construction succeeds
        // and the key agreement inside writeMessage1 is what refuses them.
        Initiator doomed(prologue, initiatorStatic, publicKeyFromRaw(Bytes(32, 0)), psk, fixedKey(0x03));
        EXPECT_EQ(thrownKind([&] { doomed.writeMessage1({}); }), Kind::invalidKey);
    }
    // Different psks: only the initiator can notice, at the payload of message 2.
    {
        auto i = initiator(Bytes(32, 0x5D));
        auto r = responder();
        // Message 1 opens despite the differing psks because the psk is not mixed in until message
        // 2. The responder therefore finishes with a Result although the initiator will reject its
        // answer.
        r.readMessage1(i.writeMessage1({}));
        const Bytes message2 = r.writeMessage2({}, psk).first;
        EXPECT_EQ(thrownKind([&] { i.readMessage2(message2); }), Kind::decryptFailed);
    }
}

} // namespace
} // namespace vantorel
