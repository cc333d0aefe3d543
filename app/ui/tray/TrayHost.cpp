/*
 * Tracks whether a tray is there to show the icon, from two sources: a StatusNotifier host
 * announced on the session bus and an XEmbed tray that owns an X selection. Bus news arrives
 * through signals and asynchronous queries, while the X selection is polled by a timer. Each
 * source updates its own flag and then goes through one update step, which emits a signal only
 * when the overall presence changes. Once a kind has been settled on, the other kind no longer
 * counts as present.
 */
#include "app/ui/tray/TrayHost.h"

#include "app/output/widgets/ScreenSelection.h"
#include "core/base/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger tray("dev.uzuvazi.vidurido.mac", "tray");
    return tray;
}

constexpr const char* watcherPath = "/StatusNotifierWatcher";

QDBusMessage hostRegisteredQuery() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(TrayHost::watcherName), QString::fromLatin1(watcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // The watcher's name appears twice because it serves as both the service to call and the
    // interface that owns the property.
    get << QString::fromLatin1(TrayHost::watcherName) << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

// Property values arrive wrapped in a D-Bus variant. An error, an empty reply or a value of
// another type ends as false, so doubt counts as no host.
bool hostRegisteredIn(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayHost::TrayHost(std::chrono::milliseconds recheckInterval, QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no watcher, and only the X selection can report a tray.
    if (bus.isConnected()) {
        watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(watcherName), bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // An empty new owner means the watcher left the bus, and its hosts with it, so
                    // there is nobody to ask. A new owner may have no host yet and has to be
                    // asked.
                    if (newOwner.isEmpty()) {
                        statusNotifierHost_ = false;
                        update();
                    } else {
                        askWhetherAHostIsRegistered();
                    }
                });
        // A panel that hosts the items may come and go while the watcher stays.
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
            // The slot is bound by its text, so renaming it does not fail at compile time; the
            // string must be changed along with it.
            bus.connect(QString::fromLatin1(watcherName), QString::fromLatin1(watcherPath),
                        QString::fromLatin1(watcherName), QString::fromLatin1(signal), this,
                        SLOT(askWhetherAHostIsRegistered()));
        }
    }
    // The bus reports its names and hosts itself; only the X selection is looked at again.
    connect(&timer_, &QTimer::timeout, this, [this] {
        xembedTray_ = xembedTrayRuns();
        update();
    });
    timer_.start(recheckInterval);
    // The first answers are fetched directly and stored without a signal, as nobody can be
    // connected during construction. Callers read the starting state and hear of changes after it.
    statusNotifierHost_ = statusNotifierHostRegistered();
    xembedTray_ = xembedTrayRuns();
    present_ = presentKind() != Kind::none;
}

TrayHost::~TrayHost() = default;

// Before settling both kinds count, with StatusNotifier first. After settling on XEmbed, a
// StatusNotifier host alone gives none.
TrayHost::Kind TrayHost::presentKind() const {
    const bool statusNotifier = statusNotifierHost_ && settled_ != Kind::xembed;
    const bool xembed = xembedTray_ && settled_ != Kind::statusNotifier;
    return statusNotifier ? Kind::statusNotifier : xembed ? Kind::xembed : Kind::none;
}

void TrayHost::settle() {
    // The choice is made once and holds for the life of this object.
    if (settled_ != Kind::none) {
        return;
    }
    // Qt asks the watcher the same question, there and then.
    statusNotifierHost_ = statusNotifierHostRegistered();
    // XEmbed is also the choice when no tray of either kind runs.
    settled_ = statusNotifierHost_ ? Kind::statusNotifier : Kind::xembed;
}

void TrayHost::askWhetherAHostIsRegistered() {
    // Does not block the caller. A reply and an error, including no answer within 5000 ms, go to
    // separate slots, and both end in update().
    QDBusConnection::sessionBus().callWithCallback(hostRegisteredQuery(), this,
                                                   SLOT(takeHostAnswer(QDBusMessage)),
                                                   SLOT(takeHostError(QDBusError)), 5000);
}

void TrayHost::takeHostAnswer(const QDBusMessage& reply) {
    statusNotifierHost_ = hostRegisteredIn(reply);
    update();
}

void TrayHost::takeHostError(const QDBusError&) {
    statusNotifierHost_ = false;
    update();
}

void TrayHost::update() {
    // A tray of the other kind than the one Qt settled on shows nothing of ours: say so, once
    // each time it comes.
    const bool unusable = (settled_ == Kind::xembed && statusNotifierHost_ && !xembedTray_) ||
                          (settled_ == Kind::statusNotifier && xembedTray_ && !statusNotifierHost_);
    if (unusable && !unusableTold_) {
        logger().notice(settled_ == Kind::xembed
                            ? "A StatusNotifier host appeared, but Qt keeps to the XEmbed tray it started "
                              "with: no icon until that tray is back or Vantorel starts again."
                            : "An XEmbed tray appeared, but Qt keeps to the StatusNotifier host it started "
                              "with: no icon until that host is back or Vantorel starts again.");
    }
    // Falls back to false when the mismatch ends, so a later one is logged again, while repeated
    // timer ticks during the same one stay silent.
    unusableTold_ = unusable;
    const bool present = presentKind() != Kind::none;
    // The timer and several bus events lead here, so an unchanged result must end without a
    // signal.
    if (present == present_) {
        return;
    }
    present_ = present;
    emit presenceChanged(present);
}

bool TrayHost::statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checks first that the watcher has an owner, so a desktop without one gets its answer without
    // the property call. That call blocks for up to 5000 ms.
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(watcherName)).value()) {
        return false;
    }
    return hostRegisteredIn(bus.call(hostRegisteredQuery(), QDBus::Block, 5000));
}

bool TrayHost::xembedTrayRuns() {
    // An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen>.
    return screenSelectionOwned("_NET_SYSTEM_TRAY_S").value_or(false);
}

} // namespace vantorel
