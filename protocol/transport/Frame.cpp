/*
 * Builds a frame in one buffer, the payload's length as four bytes and then the payload; an empty
 * payload gives four zero bytes.
 */
#include "protocol/transport/Frame.h"

#include "protocol/wire/VantorelProtocol.h"

namespace vantorel::Frame {

Bytes encode(std::span<const std::uint8_t> payload) {
    auto length = static_cast<std::int64_t>(payload.size());
    if (length > VantorelProtocol::maxNoiseMessageLength) {
        throw FrameError::frameTooLarge(length);
    }
    auto n = static_cast<std::uint32_t>(length);
    Bytes frame;
    frame.reserve(payload.size() + 4);
    // Highest byte first: a 300-byte payload gives 00 00 01 2C and a 304-byte frame.
    frame.push_back(static_cast<std::uint8_t>(n >> 24));
    frame.push_back(static_cast<std::uint8_t>(n >> 16));
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace vantorel::Frame
