#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>

namespace vantorel::wayland {

// One call of the desktop portal that answers later, with a Response signal on a request
// object of its own. The object's path follows from our bus name and the handle token, so the
// signal is listened to before the call goes out and no answer can come first.
class PortalRequest final : public QObject {
    Q_OBJECT

  public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
    // The portal's response codes.
    static constexpr std::uint32_t success = 0;
    static constexpr std::uint32_t cancelled = 1;
    static constexpr std::uint32_t failed = 2;

    using Done = std::function<void(std::uint32_t code, const QVariantMap& results)>;

    // Calls `method` of the portal's `interface` with `arguments` and then `options`, to which
    // `token` is added as the handle token. `done` is called once, with the response; a call
    // the portal refuses outright is answered `failed`, after `refused` has its error. The
    // request is a child of `parent` until it is answered.
    static void send(QDBusConnection bus, const QString& interface, const QString& method,
                     const QString& token, QList<QVariant> arguments, QVariantMap options, Done done,
                     std::function<void(const QString& error)> refused, QObject* parent);

    // An object path, which portals have sent both as a string and as a path.
    static QString pathText(const QVariant& value);

    ~PortalRequest() override;

  private:
    PortalRequest(QDBusConnection bus, QString path, Done done, QObject* parent);

    void finish(std::uint32_t code, const QVariantMap& results);
    Q_SLOT void onResponse(const QDBusMessage& message);

    QDBusConnection bus_;
    QString path_;
    Done done_;
};

} // namespace vantorel::wayland
