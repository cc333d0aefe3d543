/*
 * Checks which sound is played, and how loud, for each style and scan outcome. A recording player
 * takes the calls that playScanSound makes and plays nothing.
 */
#include "app/services/ScanSound.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vantorel {
namespace {

class RecordingPlayer : public SoundPlayer {
  public:
    void play(const std::string& name, double volume) override { played.emplace_back(name, volume); }
    std::vector<std::pair<std::string, double>> played;
};

TEST(ScanSound, StyleAndOutcomePickTheSoundAndItsVolume) {
    struct Case {
        SoundStyle style;
        bool problem;
        std::vector<std::pair<std::string, double>> played;
    };
    const std::vector<Case> cases = {
        {SoundStyle::classicScanner, false, {{"scan-classic-accepted", 0.1}}},
        {SoundStyle::classicScanner, true, {{"scan-classic-rejected", 0.1}}},
        {SoundStyle::macAlert, false, {{"Tink", 0.6}}},
        {SoundStyle::macAlert, true, {{"Basso", 0.6}}},
        {SoundStyle::off, false, {}},
        {SoundStyle::off, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + (c.problem ? " problem" : " accepted"));
        // A new player for each case, so its list holds this case's calls alone.
        RecordingPlayer player;
        playScanSound(player, c.problem, c.style);
        // The whole list is compared, so a second sound fails the test and the off style must make
        // no call, not even one at volume 0.
        EXPECT_EQ(player.played, c.played);
    }
}

} // namespace
} // namespace vantorel
