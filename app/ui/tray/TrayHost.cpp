#include "app/ui/tray/TrayHost.h"

#include "app/output/widgets/ScreenSelection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace vantorel {

TrayHost::TrayHost(std::chrono::milliseconds recheckInterval, QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(watcherName), bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    statusNotifierWatcher_ = !newOwner.isEmpty();
                    update();
                });
    }
    // The bus reports its names itself; only the X selection is looked at again.
    connect(&timer_, &QTimer::timeout, this, [this] {
        xembedTray_ = xembedTrayRuns();
        update();
    });
    timer_.start(recheckInterval);
    statusNotifierWatcher_ = statusNotifierWatcherRuns();
    xembedTray_ = xembedTrayRuns();
    present_ = statusNotifierWatcher_ || xembedTray_;
}

TrayHost::~TrayHost() = default;

void TrayHost::update() {
    const bool present = statusNotifierWatcher_ || xembedTray_;
    if (present != present_) {
        present_ = present;
        emit presenceChanged(present);
    }
}

bool TrayHost::statusNotifierWatcherRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(watcherName)).value();
}

bool TrayHost::xembedTrayRuns() {
    // An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen>.
    return screenSelectionOwned("_NET_SYSTEM_TRAY_S").value_or(false);
}

} // namespace vantorel
