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
        connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayHost::recheck);
    }
    connect(&timer_, &QTimer::timeout, this, &TrayHost::recheck);
    timer_.start(recheckInterval);
    present_ = statusNotifierWatcherRuns() || xembedTrayRuns();
}

TrayHost::~TrayHost() = default;

void TrayHost::recheck() {
    const bool present = statusNotifierWatcherRuns() || xembedTrayRuns();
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
