// Feeds a stream, in pieces of fuzzed sizes and repeated to pass the compaction threshold,
// into a FrameDecoder and checks every payload against a direct reading of the stream.

#include "protocol/transport/FrameDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

using vantorel::Bytes;
using vantorel::FrameDecoder;
using vantorel::FrameError;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Expected {
    std::vector<Bytes> payloads;
    // Empty when the stream ends without a header above the limit.
    std::optional<std::int64_t> refusedLength;
};

// Walks the whole stream at once, so piece boundaries cannot affect the result. Bytes 00 00 00 02
// 61 62 give one payload of two bytes and move `at` to 6.
Expected readDirectly(const Bytes& stream, std::int64_t limit) {
    Expected expected;
    std::size_t at = 0;
    // Cannot wrap below zero: `at` only moves past frames that fit in the stream.
    while (stream.size() - at >= 4) {
        std::uint32_t length = std::uint32_t{stream[at]} << 24 | std::uint32_t{stream[at + 1]} << 16 |
                               std::uint32_t{stream[at + 2]} << 8 | stream[at + 3];
        // Tested before completeness, so an oversized header counts as refused even when its
        // payload is cut short. A length equal to the limit passes.
        if (std::int64_t{length} > limit) {
            expected.refusedLength = length;
            break;
        }
        if (stream.size() - at - 4 < length) {
            break;
        }
        expected.payloads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                       stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    static constexpr std::int64_t limits[] = {0, 1, 16, 2048, 65535, 1 << 20};
    std::int64_t limit = limits[data[0] % std::size(limits)];
    // Seeded from the input, so a failing input replays with the same pieces.
    std::uint32_t rng = data[1] * 2654435761u + 1;
    // 1 to 48 copies: a byte of 50 gives 3. A frame may run from one copy into the next.
    int repeats = 1 + data[2] % 48;
    Bytes body(data + 3, data + size);
    Bytes stream;
    for (int i = 0; i < repeats; ++i) {
        stream.insert(stream.end(), body.begin(), body.end());
    }
    Expected expected = readDirectly(stream, limit);

    FrameDecoder decoder(limit);
    std::vector<Bytes> payloads;
    std::optional<std::int64_t> refused;
    std::size_t fed = 0;
    while (fed < stream.size() && !refused) {
        rng = rng * 1103515245u + 12345u;
        // At least one byte, so the loop advances; small pieces can split a header.
        std::size_t piece = std::min<std::size_t>(stream.size() - fed, 1 + (rng >> 16) % 9000);
        decoder.append(std::span(stream).subspan(fed, piece));
        fed += piece;
        try {
            // Drains every complete frame before more bytes are appended.
            while (auto payload = decoder.next()) {
                payloads.push_back(std::move(*payload));
                check(decoder.readIndex() <= decoder.bufferedCount());
            }
        } catch (const FrameError& error) {
            refused = error.length();
            // Nothing was consumed: the same header is refused again.
            try {
                decoder.next();
                // Reached only if the second call returns without throwing.
                check(false);
            } catch (const FrameError& again) {
                check(again == error);
            }
        }
    }
    // Payloads decoded before a refusal must match too.
    check(payloads == expected.payloads);
    check(refused == expected.refusedLength);
    return 0;
}
