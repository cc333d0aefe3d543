/*
 * Types keys through a remote-desktop session on mutter. The constructor creates and starts the
 * session, both press() overloads go through send(), and the destructor stops it. The first error
 * text lands in failure_, which is also what ready() tests, so a refused key makes later presses
 * return false at once.
 */
#include "support/wayland/CompositorKeyboard.h"

#include "support/wayland/PumpUntil.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <chrono>

namespace vantorel::testing {
namespace {

const QString mutterName = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString mutterPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

std::string why(const QDBusMessage& reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

} // namespace

CompositorKeyboard::CompositorKeyboard(QDBusConnection bus) : bus_(std::move(bus)) {
    const QDBusMessage created = bus_.call(
        QDBusMessage::createMethodCall(mutterName, mutterPath, mutterName, QStringLiteral("CreateSession")),
        QDBus::Block, 10000);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        failure_ = "mutter made no remote-desktop session: " + why(created);
        return;
    }
    session_ = created.arguments().first().value<QDBusObjectPath>().path();
    const QDBusMessage started = bus_.call(
        QDBusMessage::createMethodCall(mutterName, session_, sessionInterface, QStringLiteral("Start")),
        QDBus::Block, 10000);
    if (started.type() != QDBusMessage::ReplyMessage) {
        failure_ = "mutter did not start the remote-desktop session: " + why(started);
    }
}

// Runs also when Start failed, since session_ is set by then; without a path from CreateSession
// there is nothing to stop.
CompositorKeyboard::~CompositorKeyboard() {
    if (!session_.isEmpty()) {
        bus_.call(
            QDBusMessage::createMethodCall(mutterName, session_, sessionInterface, QStringLiteral("Stop")),
            QDBus::Block, 5000);
    }
}

bool CompositorKeyboard::press(std::uint32_t keysym) {
    if (!ready()) {
        return false;
    }
    if (!warm_) {
        // Mutter drops the first moments of a session's keys while it sets up its virtual
        // keyboard and Xwayland's key map: a lone modifier goes first, then a pause.
        warm_ = send(shift, true) && send(shift, false);
        pumpFor(std::chrono::milliseconds(150));
    }
    // When the press is refused, no release is sent.
    return send(keysym, true) && send(keysym, false);
}

// Once warm, press(control, comma) sends control down, comma down, comma up, control up.
bool CompositorKeyboard::press(std::uint32_t modifier, std::uint32_t keysym) {
    if (!ready() || !send(modifier, true)) {
        return false;
    }
    const bool pressed = press(keysym);
    // The release comes first in the expression, so a failed key can't short-circuit it and leave
    // the modifier held.
    return send(modifier, false) && pressed;
}

bool CompositorKeyboard::send(std::uint32_t keysym, bool pressed) {
    QDBusMessage message = QDBusMessage::createMethodCall(mutterName, session_, sessionInterface,
                                                          QStringLiteral("NotifyKeyboardKeysym"));
    // The explicit uint makes the keysym a D-Bus unsigned 32-bit argument, followed by a boolean.
    message.setArguments({QVariant::fromValue<uint>(keysym), pressed});
    const QDBusMessage reply = bus_.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure_ = "mutter refused a key: " + why(reply);
        return false;
    }
    return true;
}

} // namespace vantorel::testing
