/*
 * Checks the sounds the app can play and what happens when it cannot play one. The first test
 * follows a sound name to its resource URL, reads the bytes back and judges the WAV header. The
 * other two look at a player after a call that must start nothing, by its count of playing sounds
 * and by the log.
 */
#include "app/ui/system/QtSoundPlayer.h"
#include "support/LogCapture.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Reads the RIFF header the way any WAV reader starts.
struct WavHeader {
    bool riffWave = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 dataBytes = 0;
};

// A resource URL's path becomes a QFile path with ":" in front. A file that cannot be opened, or
// has under 44 bytes, gives the default header, whose false and zeros fail the caller's checks.
WavHeader readHeader(const QUrl& url) {
    QFile file(QStringLiteral(":") + url.path());
    WavHeader header;
    if (!file.open(QIODevice::ReadOnly)) {
        return header;
    }
    const QByteArray bytes = file.readAll();
    // WAV numbers are little-endian. The bytes go through quint8 because a plain char may be
    // signed, and a byte such as 0xAC would otherwise spread its sign bits over the result.
    const auto u16 = [&](int at) {
        return static_cast<int>(static_cast<quint8>(bytes[at]) | static_cast<quint8>(bytes[at + 1]) << 8);
    };
    // Widened to 64 bits before the shift, so a high half of 0x8000 or more cannot overflow an
    // int.
    const auto u32 = [&](int at) {
        return static_cast<qint64>(u16(at)) | static_cast<qint64>(u16(at + 2)) << 16;
    };
    // The fields read below end at byte 43, so 44 bytes are the least that can be indexed.
    if (bytes.size() < 44) {
        return header;
    }
    header.riffWave = bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
    header.channels = u16(22);
    header.sampleRate = static_cast<int>(u32(24));
    header.bitsPerSample = u16(34);
    // Finds the samples where a 16-byte format chunk puts them. With another chunk in between the
    // size stays 0, and the check for the shortest length fails.
    header.dataBytes = bytes.mid(36, 4) == "data" ? u32(40) : 0;
    return header;
}

TEST(QtSoundPlayer, EverySoundOfTheAppShipsAsAPlayableWav) {
    for (const char* name : {"scan-classic-accepted", "scan-classic-rejected", "Tink", "Basso"}) {
        SCOPED_TRACE(name);
        const auto url = QtSoundPlayer::soundUrl(name);
        ASSERT_TRUE(url);
        const WavHeader header = readHeader(*url);
        EXPECT_TRUE(header.riffWave);
        EXPECT_EQ(header.channels, 1);
        EXPECT_EQ(header.sampleRate, 44100);
        EXPECT_EQ(header.bitsPerSample, 16);
        // Long enough to hear, short enough not to trail the next scan.
        const double seconds = static_cast<double>(header.dataBytes) / (2.0 * 44100);
        // One second is 88200 bytes (44100 samples of 2 bytes), so the limits are 4410 and 44100
        // bytes of samples.
        EXPECT_GT(seconds, 0.05);
        EXPECT_LT(seconds, 0.5);
    }
}

TEST(QtSoundPlayer, UnknownNamesAreSilent) {
    // Names match whole and as written: no path, no file ending, and no sound for the empty name.
    for (const char* name : {"", "Glass", "../sounds/Tink", "Tink.wav"}) {
        EXPECT_FALSE(QtSoundPlayer::soundUrl(name)) << name;
    }
    QtSoundPlayer player;
    player.play("Glass", 0.6);
    EXPECT_EQ(player.playingCount(), 0);
}

TEST(QtSoundPlayer, PlayingWithoutAnAudioOutputIsSilentAndLogsNothing) {
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "this machine has an audio output";
    }
    testing::LogCapture log;
    QtSoundPlayer player;
    player.play("scan-classic-accepted", 0.1);
    EXPECT_EQ(player.playingCount(), 0);
    EXPECT_TRUE(log.records().empty());
}

} // namespace
} // namespace vantorel
