/*
 * Takes an inhibitor lock by calling logind's Inhibit and keeping the file descriptor from the
 * reply. acquire checks the bus, the reply, its content and the descriptor in that order and
 * throws at the first that fails, so a lock it returns holds an open descriptor. Ownership then
 * passes only by move, with -1 marking an object that holds nothing.
 */
#include "platform/linux/LogindInhibitLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vantorel {
namespace {

// Never block the GUI thread for long on a bus that does not answer.
constexpr int callTimeoutMilliseconds = 5000;

QDBusConnection connection(const std::string& busAddress) {
    if (busAddress.empty()) {
        return QDBusConnection::systemBus();
    }
    // Qt keeps connections by name. With the address in the name, a second call for the same
    // address gets the existing connection and another address gets its own.
    const QString address = QString::fromStdString(busAddress);
    return QDBusConnection::connectToBus(address, QStringLiteral("vantorel-logind ") + address);
}

} // namespace

LogindInhibitLock LogindInhibitLock::acquire(const std::string& what, const std::string& who,
                                             const std::string& why, const std::string& mode,
                                             const std::string& busAddress) {
    QDBusConnection bus = connection(busAddress);
    if (!bus.isConnected()) {
        throw LogindError("no system bus: " + bus.lastError().message().toStdString());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QString::fromStdString(what) << QString::fromStdString(who) << QString::fromStdString(why)
         << QString::fromStdString(mode);
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw LogindError("logind Inhibit failed: " + reply.errorName().toStdString() + ": " +
                          reply.errorMessage().toStdString());
    }
    const QList<QVariant> arguments = reply.arguments();
    // The type is tested before value(), which would turn an unrelated argument into a default,
    // invalid descriptor.
    if (arguments.size() != 1 || !arguments.front().canConvert<QDBusUnixFileDescriptor>()) {
        throw LogindError("logind Inhibit answered without a file descriptor");
    }
    const auto descriptor = arguments.front().value<QDBusUnixFileDescriptor>();
    // The reply's descriptor closes with the reply; the lock needs one of its own.
    const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    // An invalid descriptor and a failed duplication both arrive as -1. The copy is close-on-exec
    // because a child process that inherited it would keep the inhibitor alive after release.
    if (fd < 0) {
        throw LogindError("logind Inhibit answered with an unusable file descriptor");
    }
    return LogindInhibitLock(fd);
}

LogindInhibitLock::LogindInhibitLock(LogindInhibitLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LogindInhibitLock& LogindInhibitLock::operator=(LogindInhibitLock&& other) noexcept {
    // Without this test a self-move would close the descriptor and lose the lock.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LogindInhibitLock::~LogindInhibitLock() {
    release();
}

void LogindInhibitLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the object empty, so that a second release, or the destructor, does not close a
        // number the system may have given to another file since.
        fd_ = -1;
    }
}

} // namespace vantorel
