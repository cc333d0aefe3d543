/*
 * Checks how OutputConfiguration is derived from AppSettings, which delay belongs to each typing
 * speed, and when two RunStop values are equal. The settings are filled in field by field, turned
 * into a configuration and compared with it; the same settings object is then changed and
 * converted again, so later checks depend on the earlier assignments.
 */
#include "app/output/OutputConfiguration.h"
#include "app/output/RunStop.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(OutputConfigurationTest, BuiltFromTheSettings) {
    AppSettings settings;
    settings.outputMode = OutputMode::paste;
    settings.outputTemplate = OutputTemplate::barcodeTab();
    settings.typingSpeed = TypingSpeed::careful;
    settings.inputMethodBehavior = InputMethodBehavior::switchToABC;
    settings.lineBreaks = LineBreakHandling::enter;
    settings.characterSet = OutputCharacterSet::unicode;
    settings.groupSeparatorReplacement = "";
    settings.uppercase = true;
    settings.notice = NoticeMode::everyScan;
    settings.maxCodeLength = 64;
    // Unsorted and with a repeat, to be matched below against a block list of just a and b.
    settings.blockedApps = {"b", "a", "b"};

    const OutputConfiguration configuration(settings);
    EXPECT_EQ(configuration.mode, OutputMode::paste);
    EXPECT_EQ(configuration.outputTemplate, OutputTemplate::barcodeTab());
    EXPECT_EQ(configuration.options,
              (OutputOptions{"", LineBreakHandling::enter, OutputCharacterSet::unicode, true, 64}));
    EXPECT_EQ(configuration.characterDelayMilliseconds, 15);
    EXPECT_EQ(configuration.inputMethodBehavior, InputMethodBehavior::switchToABC);
    EXPECT_EQ(configuration.notice, NoticeMode::everyScan);
    EXPECT_EQ(configuration.targetPolicy, TargetPolicy::blockList({"a", "b"}));

    // Order and repetition of the lists do not matter.
    settings.blockedApps = {"a", "b"};
    EXPECT_EQ(OutputConfiguration(settings), configuration);

    // The blocked apps are still set, but this mode uses the list of allowed ones, which was left
    // empty.
    settings.allowlistMode = true;
    EXPECT_EQ(OutputConfiguration(settings).targetPolicy, TargetPolicy::allowList({}));
}

TEST(OutputConfigurationTest, CharacterDelayByTypingSpeed) {
    EXPECT_EQ(characterDelayMilliseconds(TypingSpeed::fast), 0);
    EXPECT_EQ(characterDelayMilliseconds(TypingSpeed::normal), 4);
    EXPECT_EQ(characterDelayMilliseconds(TypingSpeed::careful), 15);
    // Default settings give 4 ms, the delay of the normal speed.
    EXPECT_EQ(OutputConfiguration(AppSettings()).characterDelayMilliseconds, 4);
}

TEST(RunStopTest, ByPauseTellsCancellationsApart) {
    // The flag counts in the comparison, so two cancellations are equal only if it matches.
    EXPECT_NE(RunStop::cancelled(true), RunStop::cancelled(false));
    EXPECT_EQ(RunStop::batchTargetLost(), RunStop::batchTargetLost());
    EXPECT_NE(RunStop::batchTargetLost(), RunStop::cancelled(false));
}

} // namespace
} // namespace vantorel
