/*
 * Opens a D-Bus connection for its owner: the process's shared bus when no address is given,
 * otherwise one under a unique name, which the destructor closes again.
 */
#include "platform/linux/BusConnection.h"

#include <atomic>

namespace vantorel {
namespace {

QDBusConnection open(BusConnection::Bus bus, const std::string& address, const QString& name) {
    if (!address.empty()) {
        return QDBusConnection::connectToBus(QString::fromStdString(address), name);
    }
    return bus == BusConnection::Bus::session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
}

QString privateName(const std::string& address, const char* purpose) {
    if (address.empty()) {
        return {};
    }
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("vantorel-%1-%2").arg(QLatin1String(purpose)).arg(counter.fetch_add(1));
}

} // namespace

BusConnection::BusConnection(Bus bus, const std::string& address, const char* purpose)
    : name_(privateName(address, purpose)), connection_(open(bus, address, name_)) {}

BusConnection::~BusConnection() {
    if (!name_.isEmpty()) {
        // Our own reference goes before the name is disconnected. An empty name_ marks a shared
        // bus, which other code may still use.
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name_);
    }
}

} // namespace vantorel
