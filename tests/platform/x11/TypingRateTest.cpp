#include "platform/x11/KeyMap.h"
#include "platform/x11/KeyPoster.h"

#include "core/base/Unicode.h"

#include "X11TestSupport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// Characters per second from the first post until the window has decoded the whole text, with
// no delay between characters, as the "fast" typing speed types.
class TypingRateTest : public testing::X11Test {
  protected:
    double measure(const char* label, const std::vector<std::string>& characters) {
        const KeyMap map = testing::currentKeyMap();

        testing::TestWindow window;
        window.takeFocus();
        KeyPoster poster;
        std::string expected;
        for (const std::string& character : characters) {
            expected += character;
        }
        const Clock::time_point start = Clock::now();
        for (const std::string& character : characters) {
            EXPECT_TRUE(poster.postCharacter(character, testing::strokeFor(map, character)));
        }
        const double posted = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_TRUE(window.waitForText(expected, std::chrono::seconds(60))) << label;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        poster.finishRun();
        const double rate = static_cast<double>(characters.size()) / seconds;
        std::printf("[ rate     ] %s: %zu characters in %.3f s = %.0f characters/s (posted in %.3f s)\n",
                    label, characters.size(), seconds, rate, posted);
        return rate;
    }
};

TEST_F(TypingRateTest, PrintableAsciiAndRemappedCharacters) {
    std::vector<std::string> ascii;
    for (int round = 0; round < 20; ++round) {
        for (char character = 0x20; character < 0x7F; ++character) {
            ascii.emplace_back(1, character);
        }
    }
    EXPECT_GE(measure("printable ASCII, us layout", ascii), 1000.0);

    // Each of these needs a spare key of its own; there are fewer spare keys than characters,
    // so keys are remapped again once their settle time is over.
    std::vector<std::string> distinct;
    for (char32_t scalar = 0x4E00; scalar < 0x4E00 + 400; ++scalar) {
        distinct.emplace_back();
        unicode::appendScalar(distinct.back(), scalar);
    }
    measure("distinct characters the layout lacks (one remap each)", distinct);

    // A few characters the layout lacks, over and over: their spare keys stay mapped.
    const std::vector<std::string> few{"é", "€", "ü", "ß", "Ω", "😀", "→", "°"};
    std::vector<std::string> repeated;
    for (int round = 0; round < 200; ++round) {
        repeated.insert(repeated.end(), few.begin(), few.end());
    }
    measure("8 characters the layout lacks, repeated", repeated);
}

} // namespace
} // namespace vantorel::x11
