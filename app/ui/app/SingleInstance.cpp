/*
 * Uses ownership of a session bus name as the lock between processes. claim() exports this object
 * and then takes the name; a process told Claim::another can call activateOther(), which reaches
 * the owner's Activate slot and makes it emit activateRequested. registered_ records a successful
 * claim, and only then does the destructor give anything back.
 */
#include "app/ui/app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vantorel {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

// Releases in the reverse order of claim(), so the name is not left pointing at a process without
// the object.
SingleInstance::~SingleInstance() {
    if (registered_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(busName);
        bus.unregisterObject(objectPath);
    }
}

SingleInstance::Claim SingleInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return Claim::noBus;
    }
    // The object first: a second instance may call it the moment the name is ours.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        return Claim::noBus;
    }
    if (!bus.registerService(busName)) {
        bus.unregisterObject(objectPath);
        // A refused name has two causes: if the bus lists an owner, another instance runs;
        // otherwise the bus itself failed.
        return bus.interface() && bus.interface()->isServiceRegistered(busName) ? Claim::another
                                                                                : Claim::noBus;
    }
    registered_ = true;
    return Claim::first;
}

bool SingleInstance::activateOther() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, objectPath, "org.freedesktop.Application", "Activate");
    call << QVariantMap();
    // Blocks the calling thread for up to 5000 ms. An error reply or a timeout is not a
    // ReplyMessage and so gives false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap&) {
    emit activateRequested();
}

} // namespace vantorel
