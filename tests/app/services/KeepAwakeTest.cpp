/*
 * Drives KeepAwake through its update calls and checks which activities it begins and ends. A
 * recording provider takes the system's place, writing each call down as a line of text and
 * counting the activities still held. The provider is shared with the KeepAwake under test, so the
 * tests can compare the event list, order included, after a series of updates.
 */
#include "app/services/KeepAwake.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorel {
namespace {

class RecordingProvider : public ActivityProviding {
  public:
    Token beginActivity(std::uint64_t options, const std::string& reason) override {
        events.push_back("begin " + std::to_string(options) + " " + reason);
        ++held;
        return nextToken++;
    }
    void endActivity(Token token) override {
        events.push_back("end " + std::to_string(token));
        --held;
    }

    std::vector<std::string> events;
    int held = 0;
    Token nextToken = 1;
};

// std::to_string writes the mask in decimal, so this text starts with "begin 15728639". The two
// masks differ only in bit 20, which is set when sleep is prevented.
const std::string allowingSleep =
    "begin " + std::to_string(0x00EFFFFF) + " Receiving scans from a paired iPhone";
const std::string preventingSleep =
    "begin " + std::to_string(0x00FFFFFF) + " Receiving scans from a paired iPhone";

class KeepAwakeTest : public ::testing::Test {
  protected:
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    KeepAwake keepAwake{provider};
};

TEST_F(KeepAwakeTest, HoldsOneActivityWhileActiveAndReplacesItWhenTheSettingChanges) {
    keepAwake.update(true, false);
    keepAwake.update(true, false);
    keepAwake.update(true, true);
    keepAwake.update(false, true);
    // The repeated update(true, false) adds no event, and the old activity ends before its
    // replacement begins.
    EXPECT_EQ(provider->events, (std::vector<std::string>{allowingSleep, "end 1", preventingSleep, "end 2"}));
    EXPECT_EQ(provider->held, 0);
    // The setting is remembered even though the last update was inactive.
    EXPECT_TRUE(keepAwake.preventsSleep());
}

TEST_F(KeepAwakeTest, InactiveDoesNothingAndTheNextActiveAlwaysBegins) {
    keepAwake.update(false, true);
    EXPECT_TRUE(provider->events.empty());
    keepAwake.update(true, false);
    keepAwake.update(false, false);
    keepAwake.update(true, false);
    EXPECT_EQ(provider->events, (std::vector<std::string>{allowingSleep, "end 1", allowingSleep}));
}

TEST(KeepAwake, EndsItsActivityWhenItGoes) {
    auto provider = std::make_shared<RecordingProvider>();
    {
        KeepAwake keepAwake(provider);
        keepAwake.update(true, true);
    }
    EXPECT_EQ(provider->held, 0);
}

} // namespace
} // namespace vantorel
