/*
 * Checks the framing of a byte stream: a 4-byte length, high byte first, followed by the payload.
 * Bytes go in through append() in pieces of any size, and next() gives back one whole frame,
 * nothing while a frame is incomplete, or an error when the header exceeds the limit. The read
 * index and buffered count are checked as well, since they show when consumed bytes are dropped.
 */
#include "protocol/transport/FrameDecoder.h"

#include "protocol/wire/VantorelProtocol.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantorel {
namespace {

// Neighbouring bytes differ by 31 modulo 256, so the pattern repeats only after 256 bytes and a
// lost or shifted byte shows up. Seed 1 gives 1, 32, 63 and so on.
Bytes payloadOf(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return bytes;
}

// Expects next() to refuse the frame and returns the length named in the error. If nothing is
// thrown, the test is marked as failed and -1 comes back, which no header can give.
std::int64_t refusedLength(FrameDecoder& decoder) {
    try {
        decoder.next();
    } catch (const FrameError& error) {
        EXPECT_EQ(error.kind(), FrameError::Kind::frameTooLarge);
        return error.length();
    }
    ADD_FAILURE() << "no frameTooLarge";
    return -1;
}

TEST(Frame, EncodesALengthHeader) {
    EXPECT_EQ(Frame::encode(Bytes{}), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Frame::encode(Bytes{0xAA, 0xBB}), (Bytes{0, 0, 0, 2, 0xAA, 0xBB}));

    // 65535 is the largest payload allowed. It needs only two of the four header bytes, so the
    // upper two stay zero.
    Bytes largest = payloadOf(65535);
    Bytes frame = Frame::encode(largest);
    ASSERT_EQ(frame.size(), 65539u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(std::equal(largest.begin(), largest.end(), frame.begin() + 4));

    try {
        Frame::encode(payloadOf(65536));
        FAIL() << "a 65536-byte payload was framed";
    } catch (const FrameError& error) {
        EXPECT_EQ(error, FrameError::frameTooLarge(65536));
    }
}

TEST(FrameDecoder, ReturnsFramesInOrderAndResetsTheBuffer) {
    FrameDecoder decoder(VantorelProtocol::maxFrameLength);
    Bytes stream = Frame::encode(payloadOf(3, 7));
    Bytes empty = Frame::encode(Bytes{});
    Bytes second = Frame::encode(payloadOf(5, 9));
    stream.insert(stream.end(), empty.begin(), empty.end());
    stream.insert(stream.end(), second.begin(), second.end());
    // Three frames arrive in a single append, and next() has to find the borders between them.
    decoder.append(stream);

    EXPECT_EQ(decoder.next(), payloadOf(3, 7));
    EXPECT_EQ(decoder.next(), Bytes{}); // present and empty, not absent
    EXPECT_EQ(decoder.next(), payloadOf(5, 9));
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_EQ(decoder.bufferedCount(), 0u);
    EXPECT_EQ(decoder.readIndex(), 0u);
}

TEST(FrameDecoder, WaitsForWholeFramesWithoutConsuming) {
    Bytes payload = payloadOf(10);
    Bytes frame = Frame::encode(payload);
    FrameDecoder decoder(2048);
    // Stops one byte short of the whole frame. Up to there nothing is consumed, even after the
    // header is complete.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        decoder.append(std::span(frame).subspan(i, 1));
        ASSERT_EQ(decoder.next(), std::nullopt) << "after " << i + 1 << " bytes";
        EXPECT_EQ(decoder.readIndex(), 0u);
        EXPECT_EQ(decoder.bufferedCount(), i + 1);
    }
    decoder.append(std::span(frame).last(1));
    EXPECT_EQ(decoder.next(), payload);
}

TEST(FrameDecoder, RefusesAnOversizedHeaderBeforeItsPayload) {
    struct Case {
        Bytes header;
        std::int64_t length;
    } cases[] = {
        {{0x00, 0x00, 0x08, 0x01}, 2049},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295}, // read unsigned
        {{0x80, 0x00, 0x00, 0x00}, 2147483648},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder(2048);
        decoder.append(c.header);
        EXPECT_EQ(refusedLength(decoder), c.length);
        // Nothing consumed: the same header is refused again.
        EXPECT_EQ(decoder.readIndex(), 0u);
        EXPECT_EQ(refusedLength(decoder), c.length);
    }
}

TEST(FrameDecoder, AcceptsExactlyTheLimitAndARaisedLimit) {
    FrameDecoder decoder(2048);
    // 0x0800 is exactly 2048. The header passes, and the decoder waits for the payload.
    decoder.append(Bytes{0x00, 0x00, 0x08, 0x00});
    EXPECT_EQ(decoder.next(), std::nullopt);
    Bytes payload = payloadOf(2048);
    decoder.append(payload);
    EXPECT_EQ(decoder.next(), payload);

    // A frame refused under the first limit is read once the session raises it.
    Bytes big = payloadOf(4000);
    decoder.append(Frame::encode(big));
    // The refusal leaves the whole frame in the buffer, which is why it can be read below without
    // being sent again.
    EXPECT_EQ(refusedLength(decoder), 4000);
    decoder.setLimit(VantorelProtocol::maxNoiseMessageLength);
    EXPECT_EQ(decoder.limit(), 65535);
    EXPECT_EQ(decoder.next(), big);
}

TEST(FrameDecoder, CompactsOnlyPast64KiBOfConsumedBytes) {
    FrameDecoder decoder(65535);
    // Two frames of 32764 bytes fill exactly 65536 bytes; a partial third frame stays unread.
    Bytes stream = Frame::encode(payloadOf(32764, 1));
    Bytes second = Frame::encode(payloadOf(32764, 2));
    Bytes third = Frame::encode(payloadOf(10, 3));
    Bytes fourth = Frame::encode(payloadOf(20, 4));
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());
    // Six bytes are the fourth header and two bytes of its payload.
    stream.insert(stream.end(), fourth.begin(), fourth.begin() + 6);
    decoder.append(stream);

    EXPECT_EQ(decoder.next(), payloadOf(32764, 1));
    EXPECT_EQ(decoder.readIndex(), 32768u);
    EXPECT_EQ(decoder.next(), payloadOf(32764, 2));
    EXPECT_EQ(decoder.readIndex(), 65536u); // not yet past the threshold
    EXPECT_EQ(decoder.bufferedCount(), stream.size());

    // This 14-byte frame takes the index to 65550, past 65536, so the consumed bytes are dropped
    // and six remain.
    EXPECT_EQ(decoder.next(), payloadOf(10, 3));
    EXPECT_EQ(decoder.readIndex(), 0u); // the unread tail moved to the front
    EXPECT_EQ(decoder.bufferedCount(), 6u);
    EXPECT_EQ(decoder.next(), std::nullopt);

    // The other 18 bytes complete the frame, which shows that the moved tail is intact.
    decoder.append(std::span(fourth).subspan(6));
    EXPECT_EQ(decoder.next(), payloadOf(20, 4));
    EXPECT_EQ(decoder.bufferedCount(), 0u);
}

} // namespace
} // namespace vantorel
