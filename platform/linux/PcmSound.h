#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

// 16-bit signed PCM, interleaved frames.
struct PcmSound {
    int channels = 1;
    int sampleRate = 44100;
    std::vector<std::int16_t> samples;

    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }

    // Reads a RIFF/WAVE file of 16-bit PCM. A data chunk longer than the file is cut to the
    // whole frames present (writers that stream leave the size unknown); any other damage, or
    // a format other than 16-bit PCM, gives none.
    static std::optional<PcmSound> fromWav(std::span<const std::uint8_t> bytes);
};

} // namespace vantorel
