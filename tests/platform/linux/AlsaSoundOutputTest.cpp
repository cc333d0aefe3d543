/*
 * Plays generated tones through the ALSA output and watches playingCount to see them start and
 * end. Playback goes on after play returns, so the tests poll the count with a time limit instead
 * of reading it once. They cover normal playback, the limit on simultaneous sounds, destruction in
 * the middle of playing and a device that does not exist.
 */
#include "platform/linux/AlsaSoundOutput.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

PcmSound tone(std::chrono::milliseconds length, int channels = 1) {
    PcmSound sound;
    sound.channels = channels;
    sound.sampleRate = 44100;
    // The count covers the samples of all channels: 100 ms gives 4410 samples in mono and 8820 in
    // stereo.
    sound.samples.resize(static_cast<std::size_t>(44100 * length.count() / 1000 * channels));
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        // A sawtooth that repeats every 100 samples and runs from -15000 to 14700, well inside the
        // 16-bit range.
        sound.samples[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
    }
    return sound;
}

// ALSA's "null" device takes every sound without hardware.
TEST(AlsaSoundOutput, PlaysOnTheNullDeviceAndFinishes) {
    testing::LogCapture log;
    AlsaSoundOutput output("null");
    output.play(tone(100ms), 0.5);
    output.play(tone(100ms, 2), 1.5);
    EXPECT_TRUE(eventually([&] { return output.playingCount() == 0; }));
    // Finished plays are joined by the next one; nothing piles up.
    output.play(tone(50ms), 1.0);
    EXPECT_TRUE(eventually([&] { return output.playingCount() == 0; }));
    EXPECT_TRUE(log.records().empty());
}

TEST(AlsaSoundOutput, NeverPlaysMoreThanFourAtOnce) {
    AlsaSoundOutput output("null");
    // Five plays go one past the four in the test's name, and the count is checked after each of
    // them.
    for (int i = 0; i < 5; ++i) {
        output.play(tone(2000ms), 0.2);
        EXPECT_LE(output.playingCount(), AlsaSoundOutput::maxPlaying);
    }
    EXPECT_TRUE(eventually([&] { return output.playingCount() == 0; }));
}

TEST(AlsaSoundOutput, DestructorReturnsPromptlyWhileSoundsPlay) {
    const auto start = std::chrono::steady_clock::now();
    {
        AlsaSoundOutput output("null");
        for (int i = 0; i < AlsaSoundOutput::maxPlaying; ++i) {
            output.play(tone(10000ms), 0.3);
        }
    }
    // The inner scope has already destroyed the output here, so the time includes its destructor;
    // waiting for a ten-second tone to play out would break the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(AlsaSoundOutput, MissingDeviceIsSilentAndLogsOnce) {
    testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    {
        AlsaSoundOutput output("vantorel-no-such-device");
        output.play(tone(50ms), 0.5);
        EXPECT_TRUE(eventually([&] { return output.playingCount() == 0; }));
        output.play(tone(50ms), 0.5);
        EXPECT_TRUE(eventually([&] { return output.playingCount() == 0; }));
    }
    // ALSA prints its own errors to stderr by default, so an empty capture shows that those
    // messages are held back too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const auto records = log.records();
    // Two failed plays may leave one record at most, and the loop below accepts it only at debug
    // level.
    ASSERT_LE(records.size(), 1u);
    for (const LogRecord& record : records) {
        EXPECT_EQ(record.level, LogLevel::debug);
    }
}

} // namespace
} // namespace vantorel
