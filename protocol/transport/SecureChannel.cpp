/*
 * Carries messages over a connection as encrypted frames: sending encodes, encrypts and queues,
 * while receiving takes a frame, decrypts and decodes it. Each direction has its own cipher, both
 * behind one lock that is held for cipher work and queueing but not for encoding, decoding,
 * waiting or writing. A message that cannot be encoded or sealed fails only its own send, whereas
 * a received frame that cannot be read ends the connection.
 */
#include "protocol/transport/SecureChannel.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <string_view>

namespace vantorel {

SecureChannel::SecureChannel(Token, std::shared_ptr<FramedConnection> connection, NoiseIKpsk2::Result result)
    : connection_(std::move(connection)), remoteStatic_(result.remoteStatic.rawRepresentation().begin(),
                                                        result.remoteStatic.rawRepresentation().end()),
      handshakeHash_(result.handshakeHash.begin(), result.handshakeHash.end()),
      ciphers_(Ciphers{std::move(result.send), std::move(result.receive), false}) {}

asio::awaitable<WireMessage> SecureChannel::receive() {
    // Keeps the channel and its ciphers alive while the coroutine is suspended, so the channel
    // must be owned by a shared_ptr.
    const auto self = shared_from_this();
    // A failure of the connection is passed on as it is: nothing is marked, nothing closed.
    const Bytes frame = co_await connection_->receiveFrame();

    std::exception_ptr failure;
    Bytes plaintext;
    ciphers_.withLock([&](Ciphers& c) {
        try {
            // Closing does not discard frames the connection has already buffered. If frame 1
            // fails and frame 2 is waiting behind it, the next receive still gets frame 2, and
            // this check refuses it.
            if (c.receiveBroken) {
                throw ConnectionError::protocolViolation();
            }
            plaintext = c.receive.decrypt(frame);
        } catch (...) {
            c.receiveBroken = true;
            // Kept rather than thrown, so that the connection is closed below with the cipher lock
            // released.
            failure = std::current_exception();
        }
    });
    if (!failure) {
        try {
            co_return WireCoding::decode<WireMessage>(
                std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The receive nonce has moved past a message nobody will read: the stream cannot go on.
    ciphers_.withLock([](Ciphers& c) { c.receiveBroken = true; });
    connection_->close(ConnectionError::closed(), true);
    std::rethrow_exception(failure);
}

asio::awaitable<void> SecureChannel::send(WireMessage message) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [self = shared_from_this(), message = std::move(message)](auto handler) {
            // SendCompletion is a std::function and needs a copyable target, but the coroutine's
            // handler can only be moved, so the callback shares it through a pointer.
            auto continuation = std::make_shared<Continuation<std::exception_ptr>>(
                std::move(handler), self->connection_->strand());
            self->seal(message, [continuation](std::exception_ptr error) {
                continuation->resumeOnStrand(error); // completions run on the strand, unlocked
            });
        },
        asio::use_awaitable);
}

void SecureChannel::seal(const WireMessage& message, FramedConnection::SendCompletion completion) {
    std::string data;
    try {
        data = WireCoding::encode(message); // before the lock
        if (static_cast<std::int64_t>(data.size()) > VantorelProtocol::maxPlaintextLength) {
            throw NoiseError(NoiseError::Kind::messageTooLarge); // before sealing: the nonce stays
        }
    } catch (...) {
        // Posted rather than called, so the completion does not run on the caller's own stack,
        // just as with failures the connection reports.
        asio::post(connection_->strand(),
                   [completion, error = std::current_exception()] { completion(error); });
        return;
    }
    std::exception_ptr sealFailure;
    ciphers_.withLock([&](Ciphers& c) {
        Bytes ciphertext;
        try {
            ciphertext =
                c.send.encrypt(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        } catch (const NoiseError&) {
            // Leaves the lock with nothing queued; the completion is posted once the lock is free.
            sealFailure = std::current_exception();
            return;
        }
        // Queued under the lock: the frames leave in the order of their nonces.
        connection_->queueFrame(ciphertext, completion);
    });
    if (sealFailure) {
        asio::post(connection_->strand(), [completion, sealFailure] { completion(sealFailure); });
        return;
    }
    // Of two concurrent senders, the one that queued second may get here first. The queue has
    // already fixed the order, so its frame cannot overtake the other.
    connection_->writeQueued(); // outside the lock: the write may start at once
}

void SecureChannel::close() {
    // Passing true marks this as an owner's close, which does not cut short a finish in progress.
    connection_->close(ConnectionError::closed(), true);
}

} // namespace vantorel
