/*
 * Drives the test portal through blocking D-Bus calls to its control object. Nearly every method
 * packs its arguments and hands them to the local call(), which records a test failure on an error
 * reply; number() and text() convert between D-Bus and standard types. restart() also watches the
 * bus names, because the answer to its request does not show that the new process is up.
 */
#include "support/wayland/StandInPortal.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>
#include <QVariantMap>

#include <chrono>

namespace vantorel::testing {
namespace {

// Serves as both the bus name and the interface name in call().
const QString controlName = QStringLiteral("dev.uzuvazi.vidurido.test.Portal");
const QString controlPath = QStringLiteral("/dev/uzuvazi/vidurido/test/Portal");

// ADD_FAILURE does not stop the test: the error reply is returned too, and the caller goes on with
// it.
QDBusMessage call(const QDBusConnection& bus, const char* method, const QList<QVariant>& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(controlName, controlPath, controlName, QString::fromLatin1(method));
    message.setArguments(arguments);
    QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "the stand-in portal's " << method << " failed: " << reply.errorName().toStdString()
                      << ": " << reply.errorMessage().toStdString();
    }
    return reply;
}

// No arguments, or a first one that isn't a number, reads as 0, so a 0 alone doesn't tell a failed
// call from a true zero.
std::uint32_t number(const QDBusMessage& reply) {
    return reply.arguments().isEmpty() ? 0 : reply.arguments().first().toUInt();
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

StandInPortal::StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

void StandInPortal::reset() {
    call(bus_, "Reset");
}

void StandInPortal::queueAnswer(Answer answer) {
    // Sent as a plain unsigned integer, because Qt can't marshal the enum type unless it is
    // registered with D-Bus.
    call(bus_, "QueueAnswer", {QVariant::fromValue<uint>(answer)});
}

void StandInPortal::setDialogDelay(std::uint32_t milliseconds) {
    call(bus_, "SetDialogDelay", {QVariant::fromValue<uint>(milliseconds)});
}

void StandInPortal::setGrantedDevices(std::uint32_t mask) {
    call(bus_, "SetGrantedDevices", {QVariant::fromValue<uint>(mask)});
}

void StandInPortal::setInterface(const std::string& name, std::uint32_t version) {
    call(bus_, "SetInterface", {text(name), QVariant::fromValue<uint>(version)});
}

void StandInPortal::setAvailableDeviceTypes(std::uint32_t mask) {
    call(bus_, "SetAvailableDeviceTypes", {QVariant::fromValue<uint>(mask)});
}

void StandInPortal::delayProperties(const std::string& name, std::uint32_t milliseconds) {
    call(bus_, "DelayProperties", {text(name), QVariant::fromValue<uint>(milliseconds)});
}

std::uint32_t StandInPortal::closeSessions(const std::string& name) {
    return number(call(bus_, "CloseSessions", {text(name)}));
}

std::uint32_t StandInPortal::revokeGrants() {
    return number(call(bus_, "RevokeGrants"));
}

std::string StandInPortal::tokenState(const std::string& token) {
    const QDBusMessage reply = call(bus_, "TokenState", {text(token)});
    return reply.arguments().isEmpty() ? std::string() : reply.arguments().first().toString().toStdString();
}

std::uint32_t StandInPortal::activateShortcut(const std::string& id) {
    return number(call(bus_, "ActivateShortcut", {text(id)}));
}

std::map<std::string, std::uint32_t> StandInPortal::calls() {
    std::map<std::string, std::uint32_t> counts;
    const QDBusMessage reply = call(bus_, "Calls");
    if (reply.arguments().isEmpty()) {
        return counts;
    }
    // A map arrives still marshalled, as a QDBusArgument, and has to be streamed into a QMap of
    // matching types before it can be copied.
    const auto argument = reply.arguments().first().value<QDBusArgument>();
    QMap<QString, uint> map;
    argument >> map;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        counts[it.key().toStdString()] = it.value();
    }
    return counts;
}

std::uint32_t StandInPortal::liveSessions(const std::string& name) {
    return number(call(bus_, "LiveSessions", {text(name)}));
}

void StandInPortal::away(std::uint32_t milliseconds) {
    call(bus_, "Away", {QVariant::fromValue<uint>(milliseconds)});
}

void StandInPortal::closeAfterPresses(std::uint32_t count) {
    call(bus_, "CloseAfterPresses", {QVariant::fromValue<uint>(count)});
}

void StandInPortal::holdKeys(bool hold) {
    call(bus_, "HoldKeys", {QVariant(hold)});
}

void StandInPortal::deliverLate(std::uint32_t least, std::uint32_t most) {
    call(bus_, "DeliverLate", {QVariant::fromValue<uint>(least), QVariant::fromValue<uint>(most)});
}

void StandInPortal::restart() {
    QDBusConnectionInterface* names = bus_.interface();
    // Taken before the request, as the old process may be gone by the time it is answered.
    const QString before = names->serviceOwner(controlName).value();
    call(bus_, "Restart");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const QString now = names->serviceOwner(controlName).value();
        // Waits until one new process owns both names: with ":1.7" before, ":1.9" on the control
        // name is not enough until the desktop portal's name belongs to ":1.9" too. While a name
        // has no owner, the lookup gives an empty string and the loop goes on.
        if (!now.isEmpty() && now != before &&
            names->serviceOwner(QStringLiteral("org.freedesktop.portal.Desktop")).value() == now) {
            return;
        }
        // Checked after the names, so they are looked up at least once; past 10 s the test is
        // marked failed and restart() returns anyway.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the stand-in portal did not come back after its restart";
            return;
        }
        QThread::msleep(10);
    }
}

} // namespace vantorel::testing
