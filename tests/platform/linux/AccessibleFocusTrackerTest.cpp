/*
 * Runs the tracker where it cannot reach an accessibility bus and checks that it reports this once
 * and claims no focused password field. The test turns the Qt event loop by hand, because nothing
 * else runs it, and counts the matching entries in the captured system log.
 */
#include "platform/linux/AccessibleFocusTracker.h"

#include "support/PrivateSession.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void ensureApplication() {
    // QCoreApplication keeps references to argc and argv, so they are static like the application
    // itself. Later calls find it already built and do nothing.
    static int argc = 1;
    static char name[] = "platform_linux_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

void pumpFor(std::chrono::milliseconds duration) {
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
        // processEvents returns as soon as nothing is pending, so the loop keeps polling until the
        // deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

std::size_t missingBusNotices(const testing::LogCapture& log) {
    const std::vector<std::string> messages = log.messages("system");
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            return message.rfind("no accessibility bus", 0) == 0;
        }));
}

// Password fields then go unnoticed unless they grab the keyboard: the log must say so, once,
// and the tracker must not hold scans back on its own.
TEST(AccessibleFocusTrackerWithoutBus, SaysSoOnceAndSeesNoPasswordField) {
    ensureApplication();
    PrivateSession session(false);
    ASSERT_FALSE(session.failed()) << session.error();
    struct Case {
        const char* name;
        std::string sessionAddress;
    };
    const Case cases[] = {{"a session bus without the launcher", session.busAddress()},
                          {"no session bus at all", "unix:path=/nonexistent/vantorel-bus"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own log and tracker, so a notice from the first case cannot count for
        // the second.
        testing::LogCapture log;
        AccessibleFocusTracker tracker(c.sessionAddress);
        tracker.start();
        pumpFor(500ms);
        tracker.stop();
        // The second start meets the same missing bus; the single notice expected below covers
        // both starts.
        tracker.start();
        pumpFor(300ms);
        EXPECT_EQ(missingBusNotices(log), 1u);
        EXPECT_FALSE(tracker.listening());
        EXPECT_FALSE(tracker.passwordFieldFocused());
    }
}

} // namespace
} // namespace vantorel
