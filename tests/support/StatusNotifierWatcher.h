/*
 * Plays the tray's watcher over D-Bus for a test in the same process. start() runs a thread that
 * opens a named bus connection, publishes a virtual object on it and turns an event loop; the
 * nested Watcher answers calls there and stores what it learns in the StatusNotifierWatcher that
 * owns it. The test's thread reads the items and flips the host flag meanwhile, so a mutex guards
 * the list and the flag is atomic. The order is start(), then the test's work, then stop(), which
 * the destructor runs as well.
 */
#pragma once

// A stand-in for the desktop's tray host on the test session bus: it owns
// org.kde.StatusNotifierWatcher, says whether a host is present (a panel may go while the
// watcher stays) and records the items that register. It answers on a thread of its own, so a
// test may block on the bus while it runs.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantorel::testing {

class StatusNotifierWatcher {
  public:
    static constexpr const char* service = "org.kde.StatusNotifierWatcher";

    explicit StatusNotifierWatcher(bool hostRegistered = true) : hostRegistered_(hostRegistered) {}
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;
    // The thread uses this object's members, so it is joined before they go.
    ~StatusNotifierWatcher() { stop(); }

    // False when there is no session bus or the name is taken.
    bool start() {
        // Lives on this stack while the thread writes to it: start() returns only after that
        // write, and the thread must not touch it again.
        std::atomic<int> state{0}; // 1: up, -1: failed
        // A running QThread must not be destroyed, so a second start() needs a stop() before it.
        thread_.reset(QThread::create([this, &state] {
            // A connection apart from QDBusConnection::sessionBus(), which activate() blocks on.
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName());
            // Made inside the thread, so the QObject belongs to it and the loop below delivers its
            // calls.
            Watcher object(*this);
            // The object goes up before the name, so a client that sees the name appear finds the
            // object there. The first step that fails skips the rest and makes start() return
            // false.
            const bool up = bus.isConnected() &&
                            bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &object) &&
                            bus.registerService(QString::fromLatin1(service));
            state = up ? 1 : -1;
            if (up) {
                QEventLoop loop;
                loop.exec();
                bus.unregisterService(QString::fromLatin1(service));
                bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            }
            // Reached after a failure too, so the fixed connection name is free for a later
            // start().
            QDBusConnection::disconnectFromBus(connectionName());
        }));
        thread_->start();
        while (state == 0) {
            QThread::msleep(5);
        }
        return state == 1;
    }

    void stop() {
        // Does nothing without a thread, so it may run twice or before start(). After a failed
        // start() the thread still has to be joined. Once wait() returns, the bus name has been
        // given up.
        if (thread_) {
            thread_->quit();
            thread_->wait();
            thread_.reset();
        }
    }

    // A panel that hosts the items comes or goes, the watcher staying; the watcher says so.
    void setHostRegistered(bool registered) {
        // Changes before the signal goes out, so a client that reads
        // IsStatusNotifierHostRegistered on hearing it gets the new value.
        hostRegistered_ = registered;
        // Finds the connection start() opened by its name, so the signal comes from the connection
        // that owns the service.
        QDBusConnection bus(connectionName());
        bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                            QString::fromLatin1(service),
                                            registered ? QStringLiteral("StatusNotifierHostRegistered")
                                                       : QStringLiteral("StatusNotifierHostUnregistered")));
    }

    // The bus names of the items that registered, oldest first.
    // Activate on `item`, as the host passes on a click or Enter on the icon.
    static bool activate(const QString& item) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        // The x and y of the click, which Activate takes as two integers.
        call << 0 << 0;
        // Blocks for up to 5 seconds without turning the caller's event loop. An error reply or a
        // timeout gives false.
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // A copy made under the lock, so the caller may keep it while more items register. An item
    // that registers twice is listed twice.
    QStringList items() const {
        const std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    // One constant for the whole process, so two watchers running at once would collide on it.
    static QString connectionName() { return QStringLiteral("vantorel-test-status-notifier-watcher"); }

    class Watcher final : public QDBusVirtualObject {
      public:
        explicit Watcher(StatusNotifierWatcher& owner) : owner_(owner) {}

        // Only the interface element; handleMessage() puts the node around it. The types declared
        // here must match what property() returns: a QStringList for "as", a bool for "b", an int
        // for "i".
        QString introspect(const QString&) const override {
            return QStringLiteral(
                "<interface name=\"org.kde.StatusNotifierWatcher\">"
                "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
                "direction=\"in\"/></method>"
                "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
                "direction=\"in\"/></method>"
                "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
                "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
                "<signal name=\"StatusNotifierHostRegistered\"/>"
                "<signal name=\"StatusNotifierHostUnregistered\"/>"
                "</interface>");
        }

        // Returns true once it has sent the reply itself, and false to leave the call to QtDBus.
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            const QString member = message.member();
            if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
                connection.send(message.createReply(
                    QStringLiteral(
                        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                        "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>") +
                    introspect({}) + QStringLiteral("</node>")));
                return true;
            }
            if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
                // Get takes the interface and then the property's name, so argument 1 is the one
                // looked up. The reply's type is a variant, hence the QDBusVariant around the
                // value; GetAll needs none, as a QVariantMap already travels as "a{sv}".
                if (member == QLatin1String("Get") && message.arguments().size() == 2) {
                    connection.send(message.createReply(
                        QVariant::fromValue(QDBusVariant(property(message.arguments().at(1).toString())))));
                    return true;
                }
                if (member == QLatin1String("GetAll")) {
                    QVariantMap all;
                    for (const char* name : {"RegisteredStatusNotifierItems",
                                             "IsStatusNotifierHostRegistered", "ProtocolVersion"}) {
                        all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
                    }
                    connection.send(message.createReply(all));
                    return true;
                }
                return false;
            }
            // Matched by member alone, since a D-Bus call may leave out its interface.
            if (member == QLatin1String("RegisterStatusNotifierItem") && message.arguments().size() == 1) {
                // An item may name its object path alone; then its bus name is the sender.
                QString item = message.arguments().at(0).toString();
                // For example, "/StatusNotifierItem" sent by :1.42 is recorded as ":1.42", while
                // "org.kde.StatusNotifierItem-77-1" stays as it is.
                if (item.startsWith(QLatin1Char('/'))) {
                    item = message.service();
                }
                {
                    // Recorded before the reply, so an item that has its answer is already in
                    // items(). The block ends the lock before anything is sent.
                    const std::lock_guard lock(owner_.mutex_);
                    owner_.items_.append(item);
                }
                connection.send(message.createReply());
                QDBusMessage signal = QDBusMessage::createSignal(
                    QStringLiteral("/StatusNotifierWatcher"), QString::fromLatin1(service),
                    QStringLiteral("StatusNotifierItemRegistered"));
                signal << item;
                connection.send(signal);
                return true;
            }
            // A host is acknowledged but not recorded: the flag changes through
            // setHostRegistered() alone.
            if (member == QLatin1String("RegisterStatusNotifierHost")) {
                connection.send(message.createReply());
                return true;
            }
            return false;
        }

      private:
        QVariant property(const QString& name) const {
            if (name == QLatin1String("RegisteredStatusNotifierItems")) {
                return owner_.items();
            }
            if (name == QLatin1String("IsStatusNotifierHostRegistered")) {
                return owner_.hostRegistered_.load();
            }
            if (name == QLatin1String("ProtocolVersion")) {
                return 0;
            }
            return {};
        }

        StatusNotifierWatcher& owner_;
    };

    std::atomic<bool> hostRegistered_;
    std::unique_ptr<QThread> thread_;
    // Mutable because items(), a const method, locks it.
    mutable std::mutex mutex_;
    QStringList items_;
};

} // namespace vantorel::testing
