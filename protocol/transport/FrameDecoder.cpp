/*
 * Collects stream bytes in one buffer and cuts whole payloads off its front by advancing a read
 * index. Each call of next yields at most one payload, so two buffered frames need two calls.
 */
#include "protocol/transport/FrameDecoder.h"

namespace vantorel {

void FrameDecoder::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> FrameDecoder::next() {
    std::size_t available = buffer_.size() - readIndex_;
    if (available < 4) {
        return std::nullopt;
    }
    const std::uint8_t* header = buffer_.data() + readIndex_;
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (std::int64_t{length} > limit_) {
        throw FrameError::frameTooLarge(length);
    }
    // With a length of 5 and 6 bytes available, only 2 payload bytes are here; the header is read
    // again on the next call.
    if (available - 4 < length) {
        return std::nullopt;
    }
    auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(readIndex_ + 4);
    Bytes payload(start, start + length);
    readIndex_ += 4 + std::size_t{length};

    if (readIndex_ == buffer_.size()) {
        buffer_.clear(); // keeps the capacity
        readIndex_ = 0;
    } else if (readIndex_ > compactionThreshold) {
        // Erasing shifts the unread tail forward, which would be wasteful after every small frame.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readIndex_));
        readIndex_ = 0;
    }
    return payload;
}

} // namespace vantorel
