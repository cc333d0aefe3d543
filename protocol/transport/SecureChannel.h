#pragma once

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/support/Protected.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/wire/ByteEncoding.h"
#include "protocol/wire/WireMessage.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace vantorel {

// An authenticated, encrypted message channel over a started connection; made only by
// SecureHandshake. Each WireMessage travels as one encrypted frame.
class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
    struct Token {};

  public:
    // The two transport ciphers and the mark of a receive that failed after its frame arrived.
    struct Ciphers {
        CipherState send;
        CipherState receive;
        bool receiveBroken = false;
    };

    SecureChannel(Token, std::shared_ptr<FramedConnection> connection, NoiseIKpsk2::Result result);
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    const std::shared_ptr<FramedConnection>& connection() const { return connection_; }
    // The peer's static public key, 32 raw bytes.
    const Bytes& remoteStatic() const { return remoteStatic_; }
    // The final handshake hash, equal on both ends.
    const Bytes& handshakeHash() const { return handshakeHash_; }

    // The next message; one caller at a time. A frame that does not open or decode throws and
    // closes the connection, and every later receive fails.
    asio::awaitable<WireMessage> receive();
    // Returns once the frame was handed to the network. Safe from several coroutines at once.
    asio::awaitable<void> send(WireMessage message);
    void close();

    // For owners that seal their own messages: seal with `send` under this lock, empty
    // associated data, and hand the ciphertext to the connection (sendFrame or finish) before
    // the lock is released, or frames leave out of nonce order.
    Protected<Ciphers>& ciphers() { return ciphers_; }

  private:
    friend class SecureHandshake;

    // Encodes and seals the message and hands it to the connection; the completion runs once,
    // on the strand.
    void seal(const WireMessage& message, FramedConnection::SendCompletion completion);

    const std::shared_ptr<FramedConnection> connection_;
    const Bytes remoteStatic_;
    const Bytes handshakeHash_;
    Protected<Ciphers> ciphers_;
};

} // namespace vantorel
