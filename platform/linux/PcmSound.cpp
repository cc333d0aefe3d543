/*
 * Turns a WAV file held in memory into samples by walking its chunks, starting after the 12-byte
 * RIFF header. The format chunk is checked by readFormat and remembered, the data chunk is decoded
 * with it and ends the walk, and other chunks are skipped. The format therefore has to come before
 * the data, and a file without a data chunk gives no sound.
 */
#include "platform/linux/PcmSound.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantorel {
namespace {

constexpr int maxChannels = 8;
constexpr std::uint32_t minSampleRate = 1000;
constexpr std::uint32_t maxSampleRate = 384000;
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it is laid out in the file.
constexpr std::array<std::uint8_t, 16> pcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian whatever the host: bytes 0x44 0xAC give 0xAC44, which is 44100. There is no bounds
// check here, so callers make sure that at + 1 lies inside.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// The array type admits only four-character literals, whose terminator is not compared. Four bytes
// must be present at the offset.
bool tagIs(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5]) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

struct Format {
    int channels = 0;
    int sampleRate = 0;
};

std::optional<Format> readFormat(std::span<const std::uint8_t> body) {
    if (body.size() < 16) {
        return std::nullopt;
    }
    const std::uint16_t tag = u16(body, 0);
    const std::uint16_t channels = u16(body, 2);
    const std::uint32_t rate = u32(body, 4);
    const std::uint16_t blockAlign = u16(body, 12);
    const std::uint16_t bits = u16(body, 14);
    // The extensible form names its codec in 16 bytes at offset 24, hence the minimum of 40. The
    // leading fields are shared with the plain form and are checked below for both.
    if (tag == formatExtensible) {
        // cbSize, valid bits, channel mask, then the sub-format.
        if (body.size() < 40 || u16(body, 16) < 22 || u16(body, 18) > 16 ||
            !std::equal(pcmSubFormat.begin(), pcmSubFormat.end(), body.begin() + 24)) {
            return std::nullopt;
        }
    } else if (tag != formatPcm) {
        return std::nullopt;
    }
    // One frame must be exactly two bytes per channel, so stereo needs a blockAlign of 4; the
    // decoder relies on this packing.
    if (bits != 16 || channels < 1 || channels > maxChannels || rate < minSampleRate ||
        rate > maxSampleRate || blockAlign != channels * 2) {
        return std::nullopt;
    }
    return Format{channels, static_cast<int>(rate)};
}

} // namespace

std::optional<PcmSound> PcmSound::fromWav(std::span<const std::uint8_t> bytes) {
    // The RIFF size is not trusted: streaming writers leave it wrong, and the chunks say enough.
    if (bytes.size() < 12 || !tagIs(bytes, 0, "RIFF") || !tagIs(bytes, 8, "WAVE")) {
        return std::nullopt;
    }
    std::optional<Format> format;
    std::size_t at = 12;
    // The position starts at 12 and is checked at the end of each round, so it stays within the
    // file and this unsigned subtraction cannot wrap.
    while (bytes.size() - at >= 8) {
        const std::size_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t present = bytes.size() - body;
        if (tagIs(bytes, at, "data")) {
            if (!format) {
                return std::nullopt;
            }
            const std::size_t frameBytes = static_cast<std::size_t>(format->channels) * 2;
            // The integer division drops a partial frame: in stereo, 1003 bytes present give 250
            // frames, which is 1000 bytes or 500 samples.
            const std::size_t usable = std::min(size, present) / frameBytes * frameBytes;
            PcmSound sound;
            sound.channels = format->channels;
            sound.sampleRate = format->sampleRate;
            sound.samples.resize(usable / 2);
            for (std::size_t i = 0; i < sound.samples.size(); ++i) {
                sound.samples[i] = static_cast<std::int16_t>(u16(bytes, body + 2 * i));
            }
            return sound;
        }
        // Only a data chunk may run past the end. This also has to come before subspan, whose
        // range must lie inside the file.
        if (size > present) {
            return std::nullopt;
        }
        if (tagIs(bytes, at, "fmt ")) {
            if (format) {
                return std::nullopt;
            }
            format = readFormat(bytes.subspan(body, size));
            if (!format) {
                return std::nullopt;
            }
        }
        // Chunks are padded to an even length; a missing pad at the very end is harmless.
        at = body + size + (size & 1);
        // Only a missing pad byte leads here, since the chunk itself fits. No data was found by
        // then, so the answer is none either way.
        if (at > bytes.size()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace vantorel
