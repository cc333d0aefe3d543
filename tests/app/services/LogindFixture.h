/*
 * Gives each test a private message bus with a mock logind running on it. SetUp checks the
 * requirements, starts the mock, connects and then waits until the service name is on the bus, so
 * a test body can call logind at once. Missing requirements skip the test on a developer's machine
 * but fail it on continuous integration.
 */
#pragma once

#include "support/Eventually.h"
#include "support/PrivateSession.h"
#include "support/TestServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace vantorel::testing {

// A private bus with python-dbusmock's logind on it, and a connection of the test's own to it.
class LogindFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/python3") || session.failed()) {
            const std::string reason =
                "needs dbus-daemon and python3-dbusmock (make deps): " + session.error();
            if (isContinuousIntegration()) {
                GTEST_FAIL() << reason;
            }
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(
            session.start({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}));
        // Qt hands back the existing connection when a name is used twice, so the counter gives
        // each test its own name and thereby its own bus.
        bus = QDBusConnection::connectToBus(QString::fromStdString(session.busAddress()),
                                            QStringLiteral("logind test ") + QString::number(++connections));
        ASSERT_TRUE(bus.isConnected());
        // A started process has not necessarily claimed its bus name yet; calls made before that
        // would fail.
        ASSERT_TRUE(eventually(
            [this] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")); },
            std::chrono::seconds(15)))
            << "dbusmock's logind did not come up";
    }

    static inline int connections = 0;
    PrivateSession session{false};
    // Not connected until SetUp replaces it.
    QDBusConnection bus{QString()};
};

} // namespace vantorel::testing
