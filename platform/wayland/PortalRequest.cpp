/*
 * Makes one portal call whose real answer comes as a Response signal on a request object, not in
 * the method's reply. send() works out that object's path, subscribes to it and then calls; the
 * signal or a call error leads to finish(), which runs the callback and schedules the deletion.
 */
#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <utility>

namespace vantorel::wayland {
namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

QVariantMap dictionary(const QVariant& value) {
    // A map nested in a message arrives still marshalled, as a QDBusArgument, which toMap() would
    // turn into an empty map.
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

} // namespace

void PortalRequest::send(QDBusConnection bus, const QString& interface, const QString& method,
                         const QString& token, QList<QVariant> arguments, QVariantMap options, Done done,
                         std::function<void(const QString& error)> refused, QObject* parent) {
    // The portal answers on a path made of our bus name and the token.
    QString sender = bus.baseService();
    // A bus name of :1.42 with the token vantorel2 gives a path ending in /request/1_42/vantorel2.
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // The constructor subscribes, so this comes before the call; a quick Response would otherwise
    // be lost.
    auto* request = new PortalRequest(bus, path, std::move(done), parent);

    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    message.setArguments(arguments);
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    connect(call, &QDBusPendingCallWatcher::finished, request,
            [request, refused = std::move(refused)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // A successful reply needs nothing here, as the result follows by signal.
                if (finished->isError()) {
                    refused(finished->error().message());
                    request->finish(PortalRequest::failed, {});
                }
            });
}

QString PortalRequest::pathText(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

PortalRequest::PortalRequest(QDBusConnection bus, QString path, Done done, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), path_(std::move(path)), done_(std::move(done)) {
    bus_.connect(service, path_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

PortalRequest::~PortalRequest() {
    bus_.disconnect(service, path_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
}

void PortalRequest::finish(std::uint32_t code, const QVariantMap& results) {
    if (!done_) {
        return;
    }
    // Taking the callback out first lets it run once at most, even if a call error and a signal
    // both arrive. Deletion is deferred because this runs inside the object's own slot.
    const Done done = std::move(done_);
    done_ = nullptr;
    deleteLater();
    done(code, results);
}

void PortalRequest::onResponse(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // A Response without arguments counts as failed.
    finish(arguments.isEmpty() ? failed : arguments.at(0).toUInt(),
           arguments.size() > 1 ? dictionary(arguments.at(1)) : QVariantMap());
}

} // namespace vantorel::wayland
