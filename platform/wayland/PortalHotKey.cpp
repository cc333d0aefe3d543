#include "platform/wayland/PortalHotKey.h"

#include "platform/wayland/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

#include <atomic>
#include <utility>

namespace vantorel::wayland {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr int propertyTimeoutMs = 2000;

// The portal has sent object paths both as strings and as paths.
QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

QString uniqueConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("vantorel-shortcuts-%1").arg(counter.fetch_add(1));
}

} // namespace

// One portal request: the portal answers on its own object with a Response signal, which is
// listened to before the call, since the object's path follows from the handle token.
class PortalHotKey::Request final : public QObject {
    Q_OBJECT

  public:
    using Done = std::function<void(std::uint32_t, const QVariantMap&)>;

    Request(QDBusConnection bus, QString path, Done done, QObject* parent)
        : QObject(parent), bus_(std::move(bus)), path_(std::move(path)), done_(std::move(done)) {
        bus_.connect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    }
    ~Request() override {
        bus_.disconnect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(QDBusMessage)));
    }

    void finish(std::uint32_t code, const QVariantMap& results) {
        if (done_) {
            Done done = std::move(done_);
            done_ = nullptr;
            done(code, results);
        }
        deleteLater();
    }

  private:
    Q_SLOT void onResponse(const QDBusMessage& message) {
        QVariantMap results;
        message.arguments().value(1).value<QDBusArgument>() >> results;
        finish(message.arguments().value(0).toUInt(), results);
    }

    QDBusConnection bus_;
    QString path_;
    Done done_;
};

PortalHotKey::PortalHotKey(x11::Executor mainThread, Logger logger, std::string busAddress)
    : mainThread_(std::move(mainThread)), logger_(std::move(logger)) {
    PortalShortcut::registerTypes();
    if (busAddress.empty()) {
        bus_ = QDBusConnection::sessionBus();
    } else {
        connectionName_ = uniqueConnectionName();
        bus_ = QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName_);
    }
}

PortalHotKey::~PortalHotKey() {
    unregister();
    if (!connectionName_.isEmpty()) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
}

bool PortalHotKey::registerHotKey(std::function<void()> action) {
    unregister();
    action_ = std::move(action);
    if (!bus_->isConnected()) {
        logger_.error("the pause shortcut is not available: no session bus");
        return false;
    }
    // A desktop without the interface answers the property with an error.
    QDBusMessage version = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << shortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = bus_->call(version, QDBus::Block, propertyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage ||
        reply.arguments().value(0).value<QDBusVariant>().variant().toUInt() < 1) {
        logger_.notice("the pause shortcut is not available: the desktop offers no global shortcuts (" +
                       reply.errorMessage().toStdString() + ")");
        return false;
    }

    // A portal that goes away takes its sessions along without a word.
    portalWatcher_ =
        std::make_unique<QDBusServiceWatcher>(portalService, *bus_, QDBusServiceWatcher::WatchForOwnerChange);
    connect(portalWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        const bool wasBound = bound_;
        const bool asking = !session_.isEmpty() && !bound_;
        ++attempt_;
        closeSession(false);
        portalWatcher_.release()->deleteLater();
        logger_.notice("the desktop portal went away with the pause shortcut");
        if ((wasBound || asking) && onAvailability_) {
            onAvailability_(false);
        }
    });

    const std::uint64_t attempt = attempt_;
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("vantorel%1").arg(++tokens_)}},
            [this, attempt](std::uint32_t code, const QVariantMap& results) {
                if (attempt != attempt_) {
                    return;
                }
                session_ = pathText(results.value(QStringLiteral("session_handle")));
                if (code != 0 || session_.isEmpty()) {
                    session_.clear();
                    fail("the desktop made no shortcut session (response " + std::to_string(code) + ")");
                    return;
                }
                bus_->connect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                              SLOT(onSessionClosed(QDBusMessage)));
                bus_->connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"),
                              this, SLOT(onActivated(QDBusMessage)));
                bind();
            });
    return true;
}

QString PortalHotKey::preferredTrigger(const KeyCombination& keys) {
    QString trigger;
    for (const auto& [held, name] : {std::pair{keys.control, "CTRL+"}, std::pair{keys.alt, "ALT+"},
                                     std::pair{keys.shift, "SHIFT+"}, std::pair{keys.super, "LOGO+"}}) {
        if (held) {
            trigger += QLatin1String(name);
        }
    }
    return trigger + QChar(keys.key).toLower();
}

void PortalHotKey::bind() {
    const PortalShortcuts shortcuts{
        {shortcutID,
         {{QStringLiteral("description"), QStringLiteral("Pause or resume scanning")},
          {QStringLiteral("preferred_trigger"), preferredTrigger(pauseHotKey)}}}};
    const std::uint64_t attempt = attempt_;
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {},
            [this, attempt](std::uint32_t code, const QVariantMap& results) {
                if (attempt != attempt_) {
                    return;
                }
                if (code != 0) {
                    fail(code == 1 ? "the user did not allow the pause shortcut"
                                   : "the desktop did not bind the pause shortcut (response " +
                                         std::to_string(code) + ")");
                    return;
                }
                PortalShortcuts bound;
                results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
                for (const PortalShortcut& shortcut : bound) {
                    if (shortcut.id == shortcutID) {
                        trigger_ = shortcut.properties.value(QStringLiteral("trigger_description"))
                                       .toString()
                                       .toStdString();
                        bound_ = true;
                        logger_.info("the desktop bound the pause shortcut" +
                                     (trigger_.empty() ? std::string() : " to " + trigger_));
                        if (onAvailability_) {
                            onAvailability_(true);
                        }
                        return;
                    }
                }
                fail("the desktop left the pause shortcut unbound");
            });
}

void PortalHotKey::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                           std::function<void(std::uint32_t, const QVariantMap&)> onResponse) {
    const QString token = QStringLiteral("vantorel%1").arg(++tokens_);
    QString sender = bus_->baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto* pending = new Request(*bus_, path, std::move(onResponse), this);

    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    message.setArguments(arguments);
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message), pending);
    connect(call, &QDBusPendingCallWatcher::finished, pending,
            [this, pending, method](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (done->isError()) {
                    logger_.error("the shortcut portal's " + method.toStdString() +
                                  " failed: " + done->error().message().toStdString());
                    pending->finish(2, {});
                }
            });
}

void PortalHotKey::fail(const std::string& why) {
    logger_.notice("the pause shortcut is not available: " + why);
    closeSession(true);
    if (onAvailability_) {
        onAvailability_(false);
    }
}

void PortalHotKey::closeSession(bool tellPortal) {
    bound_ = false;
    trigger_.clear();
    if (session_.isEmpty()) {
        return;
    }
    bus_->disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    bus_->disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
    if (tellPortal) {
        bus_->asyncCall(QDBusMessage::createMethodCall(portalService, session_, sessionInterface,
                                                       QStringLiteral("Close")));
    }
    session_.clear();
}

void PortalHotKey::unregister() {
    ++attempt_;
    closeSession(true);
    portalWatcher_.reset();
    action_ = nullptr;
}

void PortalHotKey::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!bound_ || pathText(arguments.value(0)) != session_ || arguments.value(1).toString() != shortcutID) {
        return;
    }
    if (action_) {
        mainThread_(action_);
    }
}

void PortalHotKey::onSessionClosed(const QDBusMessage& message) {
    if (message.path() != session_) {
        return;
    }
    const bool wasBound = bound_;
    closeSession(false);
    logger_.notice("the desktop ended the pause shortcut's session");
    if (wasBound && onAvailability_) {
        onAvailability_(false);
    }
}

} // namespace vantorel::wayland

#include "PortalHotKey.moc"
