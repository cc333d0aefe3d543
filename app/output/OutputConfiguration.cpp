/*
 * Turns the app settings into the value the output pipeline works from, reducing the typing speed
 * to a delay in milliseconds and the two app lists to a single target policy.
 */
#include "app/output/OutputConfiguration.h"

#include <set>

namespace vantorel {

std::int64_t characterDelayMilliseconds(TypingSpeed speed) {
    switch (speed) {
    case TypingSpeed::fast:
        return 0;
    case TypingSpeed::normal:
        return 4;
    case TypingSpeed::careful:
        return 15;
    }
    // Reached only if `speed` holds none of the listed values; it then gets the same 4 ms as
    // `normal`.
    return 4;
}

// The `vantorel::` qualifier is needed because the member of the same name hides the free function
// here. Only the list chosen by `allowlistMode` enters the policy; the other is ignored.
OutputConfiguration::OutputConfiguration(const AppSettings& settings)
    : mode(settings.outputMode),
      outputTemplate(settings.outputTemplate), options{settings.groupSeparatorReplacement,
                                                       settings.lineBreaks, settings.characterSet,
                                                       settings.uppercase, settings.maxCodeLength},
      characterDelayMilliseconds(vantorel::characterDelayMilliseconds(settings.typingSpeed)),
      inputMethodBehavior(settings.inputMethodBehavior), notice(settings.notice),
      targetPolicy(
          settings.allowlistMode
              ? TargetPolicy::allowList({settings.allowedApps.begin(), settings.allowedApps.end()})
              : TargetPolicy::blockList({settings.blockedApps.begin(), settings.blockedApps.end()})) {}

} // namespace vantorel
