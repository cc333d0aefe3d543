/*
 * Checks that four named sounds decode to mono PCM at 44100 Hz with a length between 0.05 and 0.5
 * seconds, and that an unknown name gives no resource, no decoded sound and no playback.
 */
#include "app/ui/system/AlsaSoundPlayer.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(AlsaSoundPlayer, EverySoundOfTheAppDecodes) {
    for (const char* name : {"scan-classic-accepted", "scan-classic-rejected", "Tink", "Basso"}) {
        SCOPED_TRACE(name);
        const std::optional<PcmSound> sound = AlsaSoundPlayer::loadSound(name);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->sampleRate, 44100);
        // Long enough to hear, short enough not to trail the next scan.
        EXPECT_GT(sound->seconds(), 0.05);
        EXPECT_LT(sound->seconds(), 0.5);
    }
}

TEST(AlsaSoundPlayer, UnknownNamesAreSilent) {
    // Names are matched whole: a path or a file suffix around the known Tink finds nothing.
    for (const char* name : {"", "Glass", "../sounds/Tink", "Tink.wav", "/sounds/Tink"}) {
        EXPECT_FALSE(AlsaSoundPlayer::soundResource(name)) << name;
        EXPECT_FALSE(AlsaSoundPlayer::loadSound(name)) << name;
    }
    AlsaSoundPlayer player("null");
    player.play("Glass", 0.6);
    EXPECT_EQ(player.playingCount(), 0);
}

} // namespace
} // namespace vantorel
