#pragma once

#include "platform/linux/BusConnection.h"

#include "core/base/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusPendingCallWatcher;

namespace vantorel {

// A listener for focus and window events on the desktop's accessibility bus (AT-SPI). It finds
// the bus through the session bus's launcher, follows the launcher going and coming back, and
// asks the registry for the events, since toolkits send only those someone asked for. Without a
// bus it says so once in the log and connects when the bus appears later.
//
// Lives on a thread with a running Qt event loop; the handlers are called there.
class AccessibilityBus final : public QObject {
    Q_OBJECT

  public:
    // Toolkits tell the same change in several ways (a state change, a focus or window event);
    // each arrives here as one of the first two.
    struct Handlers {
        // An object of `application` at `path` took (`on`) or lost the keyboard focus.
        std::function<void(const QString& application, const QString& path, bool on)> focused;
        // A window of `application` became active (`on`) or stopped being so.
        std::function<void(const QString& application, bool on)> active;
        // A watched application left the bus.
        std::function<void(const QString& application)> applicationGone;
        // The bus went or was left: what is known of its applications no longer holds.
        std::function<void()> disconnected;
        // Optional. The registry took our wish for the events: from now on none is missed, and
        // what happened before is to be asked for.
        std::function<void()> listening;
        // Optional. An application joined the registry, at `path`. It sent no event for what
        // happened before its bridge came up (a window that became active at once).
        std::function<void(const QString& application, const QString& path)> applicationAdded;
    };

    // An empty `sessionAddress` is this process's session bus. `following` ends the log line
    // that tells the events arrive; `withoutIt` tells what a missing bus costs.
    AccessibilityBus(std::string sessionAddress, Logger logger, std::string following, std::string withoutIt,
                     Handlers handlers);
    // Stops.
    ~AccessibilityBus() override;
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    void start();
    void stop();

    bool connected() const { return bus_.has_value(); }
    // Whether the registry has taken our wish for every event.
    bool listening() const { return listening_; }

    // Calls on the accessibility bus; a reply that comes after the connection changed is dropped.
    void call(const QDBusMessage& message, int timeoutMs,
              std::function<void(QDBusPendingCallWatcher&)> reply);
    // Until it leaves the bus, or is unwatched.
    void watchApplication(const QString& application);
    void unwatchApplication(const QString& application);

  private slots:
    void onStateChanged(const QDBusMessage& message);
    void onRegistryChildrenChanged(const QDBusMessage& message);
    void onFocus(const QDBusMessage& message);
    void onWindowActivated(const QDBusMessage& message);
    void onWindowDeactivated(const QDBusMessage& message);

  private:
    void requestAddress();
    void connectTo(const QString& address);
    void registerEvents();
    void disconnectBus();
    void reportMissing(const QString& why);

    std::string sessionAddress_;
    Logger logger_;
    std::string following_;
    std::string withoutIt_;
    Handlers handlers_;
    bool running_ = false;
    std::optional<BusConnection> session_;
    std::unique_ptr<QDBusServiceWatcher> launcherWatcher_;
    std::optional<BusConnection> bus_; // the accessibility bus
    std::unique_ptr<QDBusServiceWatcher> applicationWatcher_;
    // Bumped whenever the bus connection changes, so late replies of the last one are dropped.
    quint64 epoch_ = 0;
    int pendingRegistrations_ = 0;
    bool registrationFailed_ = false;
    bool listening_ = false;
    bool reportedMissing_ = false;
};

} // namespace vantorel
