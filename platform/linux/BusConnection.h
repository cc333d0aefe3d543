#pragma once

#include <QDBusConnection>
#include <QString>

#include <string>

namespace vantorel {

// A D-Bus connection: this process's shared session or system bus, or, given an address
// (tests give one), a private connection that closes with this object.
class BusConnection {
  public:
    enum class Bus { session, system };

    // An empty `address` is the process's `bus`; `purpose` names a private connection.
    BusConnection(Bus bus, const std::string& address, const char* purpose);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QDBusConnection& operator*() { return connection_; }
    QDBusConnection* operator->() { return &connection_; }
    const QDBusConnection* operator->() const { return &connection_; }

  private:
    QString name_; // set for a private connection
    QDBusConnection connection_;
};

} // namespace vantorel
