#include "app/ui/system/DesktopNotifications.h"

#include "app/services/Alerts.h"

#include "support/PrivateSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server on a bus connection of its own that numbers its notices from 1, as a
// real one does after each start.
class StandInServer final : public QDBusVirtualObject {
  public:
    StandInServer(const std::string& address, QString connectionName)
        : name_(std::move(connectionName)),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
    // Closing the connection also gives up the service name, which is how the test makes a server
    // disappear.
    ~StandInServer() override { QDBusConnection::disconnectFromBus(name_); }
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // The object is registered before the service name, so a client that sees the name appear
    // finds the object already there.
    bool start() {
        return bus_.isConnected() &&
               bus_.registerVirtualObject(serverPath, this, QDBusConnection::SingleNode) &&
               bus_.registerService(QString::fromLatin1(DesktopNotifications::service));
    }
    // A click on notice `id`, whoever sent it.
    void click(uint id) {
        QDBusMessage clicked = QDBusMessage::createSignal(
            serverPath, QString::fromLatin1(DesktopNotifications::service), QStringLiteral("ActionInvoked"));
        clicked << id << QStringLiteral("default");
        bus_.send(clicked);
    }
    uint shown() const { return lastId_; }

    QString introspect(const QString&) const override { return {}; }
    // QtDBus passes each call for the object in here; returning false makes it answer with an
    // error. The id is raised before the reply, so the first notice is 1 and shown() stays 0 until
    // a Notify has arrived.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            return connection.send(message.createReply(QStringList{QStringLiteral("actions")}));
        }
        if (message.member() == QLatin1String("Notify")) {
            return connection.send(message.createReply(++lastId_));
        }
        return false;
    }

  private:
    // Declared before bus_, whose initialiser reads it.
    QString name_;
    QDBusConnection bus_;
    uint lastId_ = 0;
};

// A restarted server numbers its notices afresh: a click on another app's notice 1 must not
// run the action of ours that had that number before.
TEST(DesktopNotifications, ForgetsItsNoticesWhenTheServerChanges) {
    PrivateSession session(false);
    ASSERT_FALSE(session.failed()) << session.error();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session.busAddress()),
                                                        QStringLiteral("notifications client"));
    ASSERT_TRUE(bus.isConnected());
    {
        // The inner scope ends the client object before its connection is closed by name.
        DesktopNotifications notifications(bus);
        int opened = 0;
        const Alert alert = Alerts::backgroundFailure(BackgroundFailure::scanLog, "/home/sam");
        const auto notify = [&] {
            notifications.send(alert, NoticeAction{"Open Log Settings", [&opened] { ++opened; }},
                               [] { ADD_FAILURE() << "the server took no notice"; });
        };

        auto first = std::make_unique<StandInServer>(session.busAddress(), QStringLiteral("first server"));
        ASSERT_TRUE(first->start());
        notify();
        QTRY_COMPARE_WITH_TIMEOUT(first->shown(), 1u, 5000);
        first->click(1);
        QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 5000);

        first.reset();
        // The bus handles the disconnect asynchronously. Without this wait the second server's
        // registerService() could still find the name taken and fail.
        QTRY_VERIFY_WITH_TIMEOUT(
            !bus.interface()->isServiceRegistered(QString::fromLatin1(DesktopNotifications::service)).value(),
            5000);
        StandInServer second(session.busAddress(), QStringLiteral("second server"));
        ASSERT_TRUE(second.start());
        second.click(1); // another app's notice
        // An ignored click leaves nothing to wait for, so the signal gets 300 ms to arrive before
        // opened is checked to be still 1.
        QTest::qWait(300);
        EXPECT_EQ(opened, 1);

        // Ours on the new server still answer.
        notify();
        QTRY_COMPARE_WITH_TIMEOUT(second.shown(), 1u, 5000);
        second.click(1);
        QTRY_COMPARE_WITH_TIMEOUT(opened, 2, 5000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications client"));
}

} // namespace
} // namespace vantorel
