/*
 * Builds WAV files in memory, byte by byte, and checks what PcmSound::fromWav makes of them. Small
 * writers append little-endian numbers and tags to a byte vector, chunk() wraps a body in its
 * header, and wav() joins chunks under a RIFF header. Sizes can be falsified and files cut short,
 * so the tests cover malformed input as well as playable sound. One test compares exact results
 * case by case, the other tries every prefix of one valid file.
 */
#include "platform/linux/PcmSound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF stores numbers; bits above the sixteenth are dropped.
void putU16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

void putTag(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

// claimedSize changes only the header, so a chunk can announce more bytes than follow it.
Bytes chunk(const char* tag, const Bytes& body, std::optional<std::uint32_t> claimedSize = std::nullopt) {
    Bytes out;
    putTag(out, tag);
    putU32(out, claimedSize.value_or(static_cast<std::uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size: a 3-byte body
    // announces 3 but takes up 4.
    if (body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

Bytes fmt(unsigned format, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes body;
    putU16(body, format);
    putU16(body, channels);
    putU32(body, rate);
    // Bytes per second, then bytes per frame: 22050 Hz stereo at 16 bits gives 88200 and 4.
    putU32(body, rate * channels * bits / 8);
    putU16(body, channels * bits / 8);
    putU16(body, bits);
    return body;
}

Bytes extensibleFmt(unsigned channels, std::uint8_t subFormatFirstByte) {
    Bytes body = fmt(0xFFFE, channels, 48000, 16);
    // The extension length leaves out its own two bytes: 2 for valid bits, 4 for the speaker mask
    // and 16 for the sub-format make 22.
    putU16(body, 22);
    putU16(body, 16);
    putU32(body, channels == 2 ? 3 : 4);
    body.push_back(subFormatFirstByte);
    // The fixed rest of the sub-format GUID; only its first byte tells PCM (1) from float (3).
    for (std::uint8_t byte :
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
        body.push_back(byte);
    }
    return body;
}

Bytes samples(std::initializer_list<std::int16_t> values) {
    Bytes body;
    for (std::int16_t value : values) {
        // Going through uint16_t keeps the two's complement pattern: -32768 is written as 00 80.
        putU16(body, static_cast<std::uint16_t>(value));
    }
    return body;
}

Bytes wav(std::initializer_list<Bytes> chunks) {
    Bytes out;
    putTag(out, "RIFF");
    putU32(out, 0); // patched below
    putTag(out, "WAVE");
    for (const Bytes& part : chunks) {
        out.insert(out.end(), part.begin(), part.end());
    }
    // The RIFF size excludes the tag and the size field itself, hence the 8. It is known only once
    // all chunks are in, so it is written over the zeros afterwards.
    const auto size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    return out;
}

// A fresh allocation of exactly `size` bytes, so a sanitizer sees any read past it.
Bytes cut(const Bytes& bytes, std::size_t size) {
    // size must not exceed bytes.size(), or the end iterator would lie outside the vector.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Samples are in file order, so stereo values alternate between the channels.
struct Expected {
    int channels;
    int sampleRate;
    std::vector<std::int16_t> samples;
};

TEST(PcmSound, FromWav) {
    // 54 bytes: RIFF header to 12, fmt chunk to 36, data header to 44, then samples. The cuts at
    // 8, 30 and 40 below therefore end inside the RIFF header, the fmt body and the data header.
    const Bytes mono =
        wav({chunk("fmt ", fmt(1, 1, 44100, 16)), chunk("data", samples({0, 1, -1, 32767, -32768}))});
    // Sits behind a chunk claiming 0xFFFFFFFF bytes; an offset that wrapped around in 32 bits
    // could wrongly land on readable data.
    const Bytes monoTail = chunk("data", samples({7, 8}));
    // In the 44 + 7 case, 7 data bytes hold one 4-byte stereo frame and 3 spare bytes, so only {1,
    // 2} is expected.
    const struct {
        std::string name;
        Bytes bytes;
        std::optional<Expected> expected;
    } cases[] = {
        {"mono", mono, Expected{1, 44100, {0, 1, -1, 32767, -32768}}},
        {"stereo", wav({chunk("fmt ", fmt(1, 2, 22050, 16)), chunk("data", samples({1, 2, 3, 4}))}),
         Expected{2, 22050, {1, 2, 3, 4}}},
        {"extensible pcm", wav({chunk("fmt ", extensibleFmt(2, 0x01)), chunk("data", samples({5, -5}))}),
         Expected{2, 48000, {5, -5}}},
        {"odd chunk padded before data",
         wav({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("LIST", Bytes{'a', 'b', 'c'}),
              chunk("data", samples({9}))}),
         Expected{1, 8000, {9}}},
        {"data longer than the file keeps whole frames",
         cut(wav({chunk("fmt ", fmt(1, 2, 8000, 16)), chunk("data", samples({1, 2, 3, 4}), 1000)}), 44 + 7),
         Expected{2, 8000, {1, 2}}},
        {"data size near 2^32 is cut too",
         wav({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", samples({1, 2}), 0xFFFFFFFF)}),
         Expected{1, 8000, {1, 2}}},
        {"odd data size", wav({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("data", Bytes{1, 0, 2})}),
         Expected{1, 8000, {1}}},
        {"8-bit", wav({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", Bytes{1, 2})}), std::nullopt},
        {"float", wav({chunk("fmt ", fmt(3, 1, 8000, 32)), chunk("data", Bytes{0, 0, 0, 0})}), std::nullopt},
        {"compressed", wav({chunk("fmt ", fmt(2, 1, 8000, 16)), chunk("data", samples({1}))}), std::nullopt},
        {"extensible float", wav({chunk("fmt ", extensibleFmt(2, 0x03)), chunk("data", samples({1, 2}))}),
         std::nullopt},
        {"no channels", wav({chunk("fmt ", fmt(1, 0, 8000, 16)), chunk("data", samples({1}))}), std::nullopt},
        {"nine channels", wav({chunk("fmt ", fmt(1, 9, 8000, 16)), chunk("data", samples({1}))}),
         std::nullopt},
        {"zero rate", wav({chunk("fmt ", fmt(1, 1, 0, 16)), chunk("data", samples({1}))}), std::nullopt},
        {"missing fmt", wav({chunk("data", samples({1, 2}))}), std::nullopt},
        {"data before fmt", wav({chunk("data", samples({1})), chunk("fmt ", fmt(1, 1, 8000, 16))}),
         std::nullopt},
        {"no data", wav({chunk("fmt ", fmt(1, 1, 8000, 16))}), std::nullopt},
        {"short fmt", wav({chunk("fmt ", cut(fmt(1, 1, 8000, 16), 14)), chunk("data", samples({1}))}),
         std::nullopt},
        {"not a wave", cut(mono, 8), std::nullopt},
        {"truncated header", cut(mono, 30), std::nullopt},
        {"truncated chunk header", cut(mono, 40), std::nullopt},
        {"fmt size near 2^32",
         wav({chunk("fmt ", fmt(1, 1, 8000, 16), 0xFFFFFFF0), chunk("data", samples({1}))}), std::nullopt},
        {"chunk before data overflows",
         wav({chunk("fmt ", fmt(1, 1, 8000, 16)), chunk("LIST", Bytes{1, 2}, 0xFFFFFFFF), monoTail}),
         std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<PcmSound> sound = PcmSound::fromWav(test.bytes);
        // Fatal, because the checks below dereference test.expected whenever there is a sound.
        ASSERT_EQ(sound.has_value(), test.expected.has_value());
        if (sound) {
            EXPECT_EQ(sound->channels, test.expected->channels);
            EXPECT_EQ(sound->sampleRate, test.expected->sampleRate);
            EXPECT_EQ(sound->samples, test.expected->samples);
        }
    }
}

TEST(PcmSound, NeverReadsPastTheBytesItIsGiven) {
    // Every prefix of a valid file, each in an allocation of its own size.
    const Bytes full = wav({chunk("fmt ", fmt(1, 2, 8000, 16)), chunk("LIST", Bytes{'x'}),
                            chunk("data", samples({1, 2, 3, 4, 5, 6}))});
    // Runs from no bytes up to and including the whole file.
    for (std::size_t size = 0; size <= full.size(); ++size) {
        const Bytes prefix = cut(full, size);
        const std::optional<PcmSound> sound = PcmSound::fromWav(prefix);
        if (sound) {
            EXPECT_LE(sound->samples.size() * 2, size) << size;
            // Stereo must come in whole frames: at 59 bytes, 5 bytes follow the data header,
            // enough for one frame of two samples.
            EXPECT_EQ(sound->samples.size() % 2, 0u) << size;
        }
    }
}

} // namespace
} // namespace vantorel
