#pragma once

// Sending a message without waiting for it: encoded, sealed with the channel's send cipher and
// handed to the connection within one hold of the cipher lock, so frames leave in nonce order.

#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/wire/WireMessage.h"

namespace vantorel::OutgoingMessage {

// Throws, before anything is sent, WireCodingError when the message cannot be encoded,
// NoiseError(messageTooLarge) for a plaintext over the largest one and
// NoiseError(nonceExhausted). Otherwise the completion reports the send, on the strand.
void send(SecureChannel& channel, const WireMessage& message, FramedConnection::SendCompletion completion);

// As send, with every failure dropped.
void sendQuietly(SecureChannel& channel, const WireMessage& message) noexcept;

// The message as the connection's final frame (FramedConnection::finish); throws as send.
void finish(SecureChannel& channel, const WireMessage& message, FramedConnection::Seconds fallback,
            FramedConnection::FinishCompletion completion);

} // namespace vantorel::OutgoingMessage
