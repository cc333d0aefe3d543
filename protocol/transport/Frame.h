#pragma once

// Length framing of the TCP stream: a 4-byte big-endian payload length, then the payload.

#include "protocol/wire/ByteEncoding.h"

#include <cstdint>
#include <exception>
#include <span>

namespace vantorel {

class FrameError : public std::exception {
  public:
    enum class Kind { frameTooLarge };

    static FrameError frameTooLarge(std::int64_t length) { return FrameError(Kind::frameTooLarge, length); }

    Kind kind() const { return kind_; }
    // The payload's size when encoding was refused, the announced length when decoding was.
    std::int64_t length() const { return length_; }
    const char* what() const noexcept override { return "frame too large"; }

    friend bool operator==(const FrameError& a, const FrameError& b) {
        return a.kind_ == b.kind_ && a.length_ == b.length_;
    }

  private:
    FrameError(Kind kind, std::int64_t length) : kind_(kind), length_(length) {}

    Kind kind_;
    std::int64_t length_;
};

namespace Frame {

// The frame of one payload; throws FrameError::frameTooLarge above 65535 bytes.
Bytes encode(std::span<const std::uint8_t> payload);

} // namespace Frame

} // namespace vantorel
