#include "app/ui/tray/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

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
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    int display = 0;
    int screen = 0;
    if (char* host = nullptr; xcb_parse_display(nullptr, &host, &display, &screen) != 0) {
        std::free(host);
    }
    // An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen>.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    if (!atom) {
        return false;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace vantorel
