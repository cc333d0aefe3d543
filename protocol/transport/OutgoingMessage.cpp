/*
 * Encodes a message, seals it and hands the ciphertext to the connection as an ordinary or a final
 * frame, without waiting for the network. Both paths share one template that holds the cipher lock
 * across encryption and hand-over. Failures up to the hand-over are thrown to the caller; what
 * happens afterwards is reported through the completion.
 */
#include "protocol/transport/OutgoingMessage.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"

#include <cstdint>
#include <span>
#include <string>

namespace vantorel::OutgoingMessage {
namespace {

template <typename HandOver>
void seal(SecureChannel& channel, const WireMessage& message, HandOver&& handOver) {
    const std::string data = WireCoding::encode(message); // outside the lock
    if (static_cast<std::int64_t>(data.size()) > VantorelProtocol::maxPlaintextLength) {
        throw NoiseError(NoiseError::Kind::messageTooLarge); // before sealing: the nonce stays
    }
    // Were the lock released between encrypting and handing over, a second sender could take nonce
    // 8 and reach the connection before the frame sealed with nonce 7.
    channel.ciphers().withLock([&](SecureChannel::Ciphers& c) {
        const Bytes ciphertext =
            c.send.encrypt(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        handOver(ciphertext);
    });
}

} // namespace

void send(SecureChannel& channel, const WireMessage& message, FramedConnection::SendCompletion completion) {
    seal(channel, message, [&](const Bytes& ciphertext) {
        channel.connection()->sendFrame(ciphertext, std::move(completion));
    });
}

void sendQuietly(SecureChannel& channel, const WireMessage& message) noexcept {
    try {
        // Exceptions end in the catch below, while failures reported later reach this empty
        // completion.
        send(channel, message, [](std::exception_ptr) {});
    } catch (...) {
        // A ping or pong that cannot go out is simply not sent.
    }
}

void finish(SecureChannel& channel, const WireMessage& message, FramedConnection::Seconds fallback,
            FramedConnection::FinishCompletion completion) {
    seal(channel, message, [&](const Bytes& ciphertext) {
        channel.connection()->finish(ciphertext, fallback, std::move(completion));
    });
}

} // namespace vantorel::OutgoingMessage
