// The Noise layer against the libsodium work it cannot avoid, measured in the same run:
// a whole handshake against its X25519 operations, a transport message against a raw AEAD.

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/crypto/SymmetricState.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using vantorel::CipherState;
using vantorel::Curve25519PrivateKey;
namespace NoiseIKpsk2 = vantorel::NoiseIKpsk2;

using Raw = std::array<std::uint8_t, 32>;

Raw filled(std::uint8_t value) {
    Raw raw;
    raw.fill(value);
    return raw;
}

// Both sides get the same prologue. Noise mixes it into the handshake hash, so with differing ones
// the responder could not open the first message.
const std::vector<std::uint8_t> prologue = {'z', 'u', 'd', 'u', 'r', 'e', 'd', 'e', '/', '1'};
// Noise fixes the length of a pre-shared key at 32 bytes.
const std::vector<std::uint8_t> psk(32, 0x5C);
const std::vector<std::uint8_t> request(120, 'q');
const std::vector<std::uint8_t> response(60, 'r');

// Both sides in one process. The static keys exist beforehand; each side makes its ephemeral key
// (one base multiplication) and runs its four key agreements.
void BM_Handshake(benchmark::State& state) {
    // The static keys are made outside the loop, so what it costs to construct them is not
    // counted.
    const Curve25519PrivateKey initiatorStatic(filled(0x01));
    const Curve25519PrivateKey responderStatic(filled(0x02));
    const Raw initiatorEphemeral = filled(0x03), responderEphemeral = filled(0x04);
    for (auto _ : state) {
        // The ephemeral keys are constructed within the loop because a real handshake pays for
        // them too. Their fixed bytes give every round the same work and leave out the drawing of
        // random numbers.
        NoiseIKpsk2::Initiator initiator(prologue, initiatorStatic, responderStatic.publicKey(), psk,
                                         Curve25519PrivateKey(initiatorEphemeral));
        NoiseIKpsk2::Responder responder(prologue, responderStatic, Curve25519PrivateKey(responderEphemeral));
        const auto message1 = initiator.writeMessage1(request);
        responder.readMessage1(message1);
        // The responder needs the pre-shared key only here: in the psk2 pattern it is mixed in at
        // the end of the second message, by which time the first has told the responder who is
        // calling.
        auto written = responder.writeMessage2(response, psk);
        auto read = initiator.readMessage2(written.first);
        benchmark::DoNotOptimize(read.second.handshakeHash);
        benchmark::DoNotOptimize(written.second.handshakeHash);
    }
}
BENCHMARK(BM_Handshake);

// The same X25519 work done directly: per side one base multiplication and four agreements.
void BM_HandshakeX25519Baseline(benchmark::State& state) {
    const Raw initiatorStatic = filled(0x01), responderStatic = filled(0x02);
    const Raw initiatorEphemeral = filled(0x03), responderEphemeral = filled(0x04);
    Raw responderStaticPublic;
    // Both static public keys are computed before the loop, as each would be known before a
    // handshake; only the ephemeral ones belong to its cost.
    crypto_scalarmult_base(responderStaticPublic.data(), responderStatic.data());
    Raw initiatorStaticPublic;
    crypto_scalarmult_base(initiatorStaticPublic.data(), initiatorStatic.data());
    Raw ie, re, shared;
    // crypto_scalarmult returns 0 or -1, so failures can only add up and never cancel out. The sum
    // is looked at after the loop, which keeps a branch out of the timed work.
    int failures = 0;
    for (auto _ : state) {
        crypto_scalarmult_base(ie.data(), initiatorEphemeral.data());
        // The first message's two agreements on the initiator's side, its ephemeral and then its
        // static key with the responder's static key; the next two calls are the responder's
        // mirror of them.
        failures += crypto_scalarmult(shared.data(), initiatorEphemeral.data(), responderStaticPublic.data());
        failures += crypto_scalarmult(shared.data(), initiatorStatic.data(), responderStaticPublic.data());
        failures += crypto_scalarmult(shared.data(), responderStatic.data(), ie.data());
        failures += crypto_scalarmult(shared.data(), responderStatic.data(), initiatorStaticPublic.data());
        // This has to come before the initiator's last two agreements, which use the public key it
        // writes. The second message's agreements follow, the responder's pair first.
        crypto_scalarmult_base(re.data(), responderEphemeral.data());
        failures += crypto_scalarmult(shared.data(), responderEphemeral.data(), ie.data());
        failures += crypto_scalarmult(shared.data(), responderEphemeral.data(), initiatorStaticPublic.data());
        failures += crypto_scalarmult(shared.data(), initiatorEphemeral.data(), re.data());
        failures += crypto_scalarmult(shared.data(), initiatorStatic.data(), re.data());
        benchmark::DoNotOptimize(shared);
    }
    if (failures != 0) {
        state.SkipWithError("key agreement failed");
    }
}
BENCHMARK(BM_HandshakeX25519Baseline);

constexpr std::size_t transportLength = 200;

// One 200-byte message sealed by one side and opened by the other.
void BM_TransportSealOpen(benchmark::State& state) {
    CipherState::Key key = filled(0x07);
    // Both states start from the same key and, as in Noise, count their own nonces, so each sealed
    // message must be opened once and in order. One seal and one open per round keep them in step.
    CipherState sender(key), receiver(key);
    const std::vector<std::uint8_t> plaintext(transportLength, 's');
    for (auto _ : state) {
        const auto sealed = sender.encrypt(plaintext);
        auto opened = receiver.decrypt(sealed);
        benchmark::DoNotOptimize(opened.data());
    }
}
BENCHMARK(BM_TransportSealOpen);

// libsodium's AEAD alone, into buffers that already exist.
void BM_TransportRawAeadBaseline(benchmark::State& state) {
    const Raw key = filled(0x07);
    const std::vector<std::uint8_t> plaintext(transportLength, 's');
    // The sealed form is the plaintext plus a 16-byte tag, 216 bytes here.
    std::vector<std::uint8_t> sealed(transportLength + crypto_aead_chacha20poly1305_ietf_ABYTES);
    std::vector<std::uint8_t> opened(transportLength);
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    std::uint64_t counter = 0;
    int failures = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 8; ++i) {
            // The nonce is laid out as Noise does for ChaChaPoly: four zero bytes, then the
            // counter with its lowest byte first. Counter 258 gives nonce[4] = 2, nonce[5] = 1 and
            // zeros after them.
            nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
        }
        // Each message under one key needs a nonce of its own, so the counter moves on every
        // round.
        ++counter;
        unsigned long long length = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &length, plaintext.data(), plaintext.size(),
                                                  nullptr, 0, nullptr, nonce.data(), key.data());
        // Opening returns -1 when the tag does not match and 0 otherwise, so one bad round is
        // enough to make the sum nonzero.
        failures +=
            crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &length, nullptr, sealed.data(),
                                                      sealed.size(), nullptr, 0, nonce.data(), key.data());
        benchmark::DoNotOptimize(opened.data());
    }
    if (failures != 0) {
        state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_TransportRawAeadBaseline);

} // namespace
