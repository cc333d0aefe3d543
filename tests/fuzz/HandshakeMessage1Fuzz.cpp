// The responder's side of the first handshake message, the first bytes a hostile phone reaches:
// Noise reads message 1 with the receiver's fixed static key, the payload decodes as the
// handshake request and message 2 is written, as the handshake driver does. Only NoiseError and
// WireCodingError may come out; anything else escapes and counts as a crash.
//
// Raw input rarely gets past the first tag, so inputs whose first byte is odd are written by a
// real initiator instead (the rest as payload) and then damaged at one chosen byte, or not.

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace vantorel;

namespace {

Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

const Curve25519PrivateKey receiverKey = fixedKey(0x32);
const std::vector<std::uint8_t> psk(NoiseIKpsk2::pskLength, 0x5C);

void respond(std::span<const std::uint8_t> message1) {
    NoiseIKpsk2::Responder responder(VantorelProtocol::prologue, receiverKey, fixedKey(0x22));
    try {
        auto [initiatorKey, payload] = responder.readMessage1(message1);
        if (initiatorKey.rawRepresentation().size() != 32) {
            std::abort();
        }
        const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        try {
            (void)WireCoding::decode<HandshakeRequest>(text);
        } catch (const WireCodingError&) {
            return; // the driver ends the connection here
        }
        const std::string response = R"({"computerName":"Desk","computerId":"0123456789abcdef",)"
                                     R"("appVersion":"1","protocolVersion":1,"minProtocolVersion":1})";
        auto [message2, result] = responder.writeMessage2(
            std::span(reinterpret_cast<const std::uint8_t*>(response.data()), response.size()), psk);
        if (message2.size() != NoiseIKpsk2::message2Overhead + response.size()) {
            std::abort();
        }
    } catch (const NoiseError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > NoiseIKpsk2::maxMessageLength) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data, size);
    respond(input);
    if (size < 3 || (data[0] & 1) == 0) {
        return 0;
    }
    const auto& receiverPublic = receiverKey.publicKey().rawRepresentation();
    NoiseIKpsk2::Initiator initiator(VantorelProtocol::prologue, fixedKey(0x31),
                                     publicKeyFromRaw(receiverPublic), psk, fixedKey(0x11));
    std::vector<std::uint8_t> message1 = initiator.writeMessage1(input.subspan(3));
    if (data[0] & 2) {
        message1[(std::size_t(data[1]) << 8 | data[2]) % message1.size()] ^= 0x01;
    }
    respond(message1);
    return 0;
}
