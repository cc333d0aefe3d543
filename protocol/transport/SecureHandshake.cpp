/*
 * Runs both ends of the handshake as coroutines over one framed connection. The initiating side
 * sends its encoded request in message 1, reads the response out of message 2, builds a
 * SecureChannel from the result and sends a hello through it. The responding side decodes the
 * request, asks the provider for a psk, answers with message 2 and waits for that hello. Neither
 * side returns the channel until the hello has been sent or checked.
 */
#include "protocol/transport/SecureHandshake.h"

#include "core/base/Unicode.h"
#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/crypto/SymmetricState.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>

#include <string>
#include <string_view>
#include <system_error>

namespace vantorel {
namespace {

// The span borrows the string's storage, so callers keep the encoded payload in a named local
// while it is in use.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Compares by canonical equivalence, so an accented letter sent as one scalar matches the same
// letter followed by a combining accent.
bool repeats(const WireMessage::Hello& hello, const HandshakeRequest& request) {
    return unicode::canonicallyEqual(hello.deviceName, request.deviceName) &&
           unicode::canonicallyEqual(hello.appVersion, request.appVersion) &&
           unicode::canonicallyEqual(hello.platform, request.platform);
}

} // namespace

asio::awaitable<SecureHandshake::Initiated>
SecureHandshake::initiate(std::shared_ptr<FramedConnection> connection, Curve25519PrivateKey staticKey,
                          Bytes remoteStatic, Bytes psk, HandshakeRequest request) {
    const Curve25519PublicKey responderKey = publicKeyFromRaw(remoteStatic);
    NoiseIKpsk2::Initiator initiator(VantorelProtocol::prologue, std::move(staticKey), responderKey, psk,
                                     Curve25519PrivateKey::generate());
    const std::string payload = WireCoding::encode(request);
    co_await connection->send(initiator.writeMessage1(bytesOf(payload)));

    Bytes message2;
    // Stored rather than handled in place: co_await is not allowed inside a catch handler, and the
    // cancellation check below needs one.
    std::exception_ptr receiveFailure;
    try {
        message2 = co_await connection->receiveFrame();
    } catch (...) {
        receiveFailure = std::current_exception();
    }
    if (receiveFailure) {
        // Tested before the cancellation state, so a time-out is reported as such even when the
        // coroutine has been cancelled too.
        if (ConnectionError::from(receiveFailure) == ConnectionError::timeout()) {
            throw ConnectionError::timeout();
        }
        const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) {
            throw std::system_error(asio::error::operation_aborted);
        }
        throw ConnectionError::unauthenticatedFailure();
    }

    // Filled inside the try and used after it: first is the response payload, second is what the
    // channel is built from.
    std::optional<std::pair<Bytes, NoiseIKpsk2::Result>> read;
    try {
        read.emplace(initiator.readMessage2(message2));
    } catch (const NoiseError&) {
        connection->close(ConnectionError::closed(), true);
        throw ConnectionError::unauthenticatedFailure();
    }
    std::optional<HandshakeResponse> response;
    // Message 2 has been authenticated by now, so an undecodable response is a protocol violation,
    // not a failed authentication.
    try {
        response = WireCoding::decode<HandshakeResponse>(textOf(read->first));
    } catch (...) {
        connection->close(ConnectionError::closed(), true);
        throw ConnectionError::protocolViolation();
    }

    auto channel =
        std::make_shared<SecureChannel>(SecureChannel::Token{}, connection, std::move(read->second));
    // Named first: GCC 12 destroys aggregate temporaries of a co_await expression twice.
    WireMessage hello = WireMessage::Hello{request.deviceName, request.appVersion, request.platform};
    // Awaited before returning, so the hello goes ahead of whatever the caller sends; respond
    // rejects any other first message.
    co_await channel->send(std::move(hello));
    co_return Initiated{std::move(channel), std::move(*response)};
}

asio::awaitable<SecureHandshake::Responded>
SecureHandshake::respond(std::shared_ptr<FramedConnection> connection, Curve25519PrivateKey staticKey,
                         HandshakeResponse response, PskProvider psk) {
    const Bytes message1 = co_await connection->receiveFrame();
    NoiseIKpsk2::Responder responder(VantorelProtocol::prologue, std::move(staticKey),
                                     Curve25519PrivateKey::generate());
    // IKpsk2 mixes the psk in only with message 2, so the initiator's key and request can be read
    // before a psk is chosen.
    auto [initiatorKey, payload] = responder.readMessage1(message1);

    std::optional<HandshakeRequest> request;
    try {
        request = WireCoding::decode<HandshakeRequest>(textOf(payload));
    } catch (...) {
        throw ConnectionError::protocolViolation();
    }
    const auto& initiatorRaw = initiatorKey.rawRepresentation();
    const std::optional<Bytes> key = psk(std::span<const std::uint8_t>(initiatorRaw), *request);
    if (!key) {
        throw ConnectionError::unauthenticatedFailure(); // message 2 is never written
    }
    const std::string payload2 = WireCoding::encode(response);
    auto [message2, result] = responder.writeMessage2(bytesOf(payload2), *key);
    co_await connection->send(std::move(message2));

    auto channel = std::make_shared<SecureChannel>(SecureChannel::Token{}, connection, std::move(result));
    // The channel's keys depend on the psk, so this message is the first to show that the
    // initiator holds it; message 1 was readable without it.
    const WireMessage first = co_await channel->receive();
    const auto* hello = first.as<WireMessage::Hello>();
    if (hello == nullptr || !repeats(*hello, *request)) {
        throw ConnectionError::protocolViolation();
    }
    co_return Responded{std::move(channel), std::move(*request)};
}

} // namespace vantorel
