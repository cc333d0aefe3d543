/*
 * Checks that the wake observer calls its handler when the computer wakes and not when it goes to
 * sleep. The tests make a mock logind emit PrepareForSleep, with true before sleep and false after
 * it, and then turn the Qt event loop so the signal can reach the observer. A second test gives an
 * address without a bus and looks at the log.
 */
#include "app/services/LogindWakeObserver.h"

#include "LogindFixture.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/PrivateSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// The stand-in logind sends PrepareForSleep when told.
class LogindWakeObserverTest : public testing::LogindFixture {
  protected:
    void prepareForSleep(bool sleeping) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        // The mock's EmitSignal takes the interface, the signal name, its signature and a list of
        // arguments. The signature "b" is one boolean, and the list holds variants, hence the
        // QDBusVariant wrapping.
        call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
             << QStringLiteral("b") << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
        const QDBusMessage reply = bus.call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Turns the event loop, where the bus delivers signals, for a while or until `condition` holds.
    static bool spin(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
        return testing::eventually(
            [&] {
                // Events come before the condition, so a signal already waiting counts on the
                // first pass.
                QCoreApplication::processEvents();
                return condition();
            },
            limit);
    }
};

TEST_F(LogindWakeObserverTest, OnlyTheWakeReachesTheHandlerAndOnlyWhileObserved) {
    LogindWakeObserver observer(session.busAddress());
    int wakes = 0;
    observer.observeWake([&] { ++wakes; });
    prepareForSleep(true);
    prepareForSleep(false);
    EXPECT_TRUE(spin([&] { return wakes > 0; }));
    // The signals come in order: the one before sleep has been delivered too, and told nothing.
    spin([] { return false; }, 100ms);
    EXPECT_EQ(wakes, 1);

    observer.removeWakeObserver();
    prepareForSleep(false);
    // The absence of a call cannot be waited for, so the loop turns for a fixed 300 ms with a
    // condition that never holds.
    spin([] { return false; }, 300ms);
    EXPECT_EQ(wakes, 1);
}

TEST(LogindWakeObserver, WithoutABusTheFailureIsLoggedAndNothingBreaks) {
    testing::LogCapture log;
    LogindWakeObserver observer("unix:path=/nonexistent/bus");
    observer.observeWake([] {});
    // Removing an observer that never got connected must be harmless and must not log a second
    // message.
    observer.removeWakeObserver();
    const auto messages = log.messages("system");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("cannot hear the computer wake from sleep: ")) << messages[0];
}

} // namespace
} // namespace vantorel
