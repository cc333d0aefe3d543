#pragma once

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/wire/ByteEncoding.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vantorel {

// Drives the two-message Noise IKpsk2 handshake over a started connection and yields the
// secure channel. Neither side arms a time-out: callers bound the handshake with the
// connection's deadline.
class SecureHandshake {
  public:
    SecureHandshake() = delete;

    struct Initiated {
        std::shared_ptr<SecureChannel> channel;
        HandshakeResponse response;
    };

    struct Responded {
        std::shared_ptr<SecureChannel> channel;
        HandshakeRequest request;
    };

    // The responder's choice of psk for the initiator's static key (32 raw bytes) and request;
    // nothing refuses the handshake. Called once, after message 1 and before message 2.
    using PskProvider = std::function<std::optional<Bytes>(std::span<const std::uint8_t> initiatorStatic,
                                                           const HandshakeRequest&)>;

    // The phone's side: sends the request, reads the response, then sends `hello` as the first
    // message. Anything but a time-out or a cancellation while waiting for message 2 reads as
    // unauthenticatedFailure: a responder that cannot authenticate us simply hangs up.
    static asio::awaitable<Initiated> initiate(std::shared_ptr<FramedConnection> connection,
                                               Curve25519PrivateKey staticKey, Bytes remoteStatic, Bytes psk,
                                               HandshakeRequest request);

    // The receiver's side: the first message must be a `hello` repeating the request's device
    // name, app version and platform. Closes nothing on failure: the caller does.
    static asio::awaitable<Responded> respond(std::shared_ptr<FramedConnection> connection,
                                              Curve25519PrivateKey staticKey, HandshakeResponse response,
                                              PskProvider psk);
};

} // namespace vantorel
