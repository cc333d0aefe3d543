/*
 * Runs KeepAwake with the real logind provider against a mock logind and asks that mock which
 * locks it holds. The provider uses a connection of its own to the private bus, while the tests
 * list the inhibitors through the fixture's connection. Taking a lock is visible as soon as update
 * returns, but its release is noticed later, so the tests poll for that. The last test has no
 * logind at all and checks the log instead.
 */
#include "app/services/KeepAwake.h"
#include "app/services/LogindActivityProvider.h"

#include "LogindFixture.h"
#include "support/LogCapture.h"
#include "support/PrivateSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vantorel {
namespace {

struct Inhibitor {
    std::string what, who, why, mode;
    friend bool operator==(const Inhibitor&, const Inhibitor&) = default;
};

class LogindKeepAwakeTest : public testing::LogindFixture {
  protected:
    std::vector<Inhibitor> inhibitors() {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        std::vector<Inhibitor> result;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // Records the failure and returns an empty list, so a caller that expects no locks
            // still fails.
            ADD_FAILURE() << reply.errorMessage().toStdString();
            return result;
        }
        const auto list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            // Not compared, but they have to be read: each entry is four strings and two unsigned
            // numbers, and the extraction must follow that order.
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            result.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
        }
        list.endArray();
        return result;
    }

    // The stand-in notices a closed lock on its own loop.
    bool waitForInhibitors(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (inhibitors().size() != count) {
            // The deadline is looked at only after a failed count, so a lock released in time is
            // not missed.
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

TEST_F(LogindKeepAwakeTest, PreventingSleepHoldsAnIdleLockUntilTheActivityEnds) {
    KeepAwake keepAwake(std::make_shared<LogindActivityProvider>("Vantorel", session.busAddress()));
    keepAwake.update(true, true);
    EXPECT_EQ(inhibitors(), (std::vector<Inhibitor>{
                                {"idle", "Vantorel", "Receiving scans from a paired iPhone", "block"}}));
    keepAwake.update(false, true);
    EXPECT_TRUE(waitForInhibitors(0));
}

TEST_F(LogindKeepAwakeTest, AnActivityThatAllowsSleepTakesNoLock) {
    KeepAwake keepAwake(std::make_shared<LogindActivityProvider>("Vantorel", session.busAddress()));
    keepAwake.update(true, false);
    EXPECT_TRUE(inhibitors().empty());
    keepAwake.update(true, true);
    EXPECT_EQ(inhibitors().size(), 1u);
    // Changing the setting while active ends the activity that held the lock and begins one that
    // holds none.
    keepAwake.update(true, false);
    EXPECT_TRUE(waitForInhibitors(0));
}

TEST(LogindKeepAwake, WithoutLogindTheFailureIsLoggedAndNothingBreaks) {
    PrivateSession empty(false);
    if (empty.failed()) {
        if (testing::isContinuousIntegration()) {
            GTEST_FAIL() << "needs dbus-daemon: " << empty.error();
        }
        GTEST_SKIP() << "needs dbus-daemon: " << empty.error();
    }
    // Two different failures: at the first address a bus answers but no logind is on it, and at
    // the second there is no bus.
    for (const std::string& address : {empty.busAddress(), std::string("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address);
        testing::LogCapture log;
        KeepAwake keepAwake(std::make_shared<LogindActivityProvider>("Vantorel", address));
        keepAwake.update(true, true);
        // The activity counts as held even though no lock was obtained, so KeepAwake still ends it
        // on the next update.
        EXPECT_TRUE(keepAwake.isHoldingActivity());
        keepAwake.update(false, true);
        const auto messages = log.messages("system");
        // Only the failed start is logged; ending the activity adds no second message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("keep-awake failed: ")) << messages[0];
    }
}

} // namespace
} // namespace vantorel
