#pragma once

#include "protocol/transport/Frame.h"
#include "protocol/wire/ByteEncoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorel {

// Cuts a byte stream, delivered in any pieces, back into frame payloads. A plain value owned
// by one connection; not synchronised.
class FrameDecoder {
  public:
    explicit FrameDecoder(std::int64_t limit) : limit_(limit) {}

    // Buffers the bytes; checks nothing (the limit applies when a header is read).
    void append(std::span<const std::uint8_t> bytes);

    // The next whole payload, or nothing while the buffer holds no whole frame. Throws
    // FrameError::frameTooLarge as soon as a header announces more than the limit, without
    // waiting for the payload and without consuming anything: the stream cannot be resynchronised.
    std::optional<Bytes> next();

    std::int64_t limit() const { return limit_; }
    void setLimit(std::int64_t limit) { limit_ = limit; }

    // Bytes buffered, consumed or not, and the position of the first unconsumed one.
    std::size_t bufferedCount() const { return buffer_.size(); }
    std::size_t readIndex() const { return readIndex_; }

  private:
    // Consumed bytes are moved away only when everything is consumed or this many lie in front.
    static constexpr std::size_t compactionThreshold = 65536;

    std::int64_t limit_;
    Bytes buffer_;
    std::size_t readIndex_ = 0;
};

} // namespace vantorel
