#pragma once

#include "platform/linux/BusConnection.h"
#include "platform/x11/Executor.h"

#include "core/base/KeyCombination.h"
#include "core/base/Log.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDBusServiceWatcher;
class QTimer;

namespace vantorel::wayland {

// The pause key on a Wayland desktop, where no client may grab keys: a shortcut bound through
// the desktop portal's GlobalShortcuts, Control+Alt+Super+P preferred, which the desktop may
// show the user and let them change. Desktops without that portal interface have no such key.
// A press runs the action on the GUI thread; everything else here belongs to the GUI thread.
class PortalHotKey final : public QObject {
    Q_OBJECT

  public:
    static inline const QString shortcutID = QStringLiteral("pause");
    // How long a question to the portal may take, and how soon a portal that let one time out
    // is asked again: after `firstRetry`, then twice as long each time, up to `longestRetry`.
    struct Patience {
        std::chrono::milliseconds callTimeout = std::chrono::seconds(25);
        std::chrono::milliseconds firstRetry = std::chrono::seconds(5);
        std::chrono::milliseconds longestRetry = std::chrono::minutes(5);
    };
    // The combination as the shortcuts portal writes a trigger ("CTRL+ALT+LOGO+p").
    static QString preferredTrigger(const KeyCombination& keys);

    // An empty `busAddress` is this process's session bus.
    explicit PortalHotKey(x11::Executor mainThread,
                          Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"),
                          std::string busAddress = {});
    // Unregisters.
    ~PortalHotKey() override;
    PortalHotKey(const PortalHotKey&) = delete;
    PortalHotKey& operator=(const PortalHotKey&) = delete;

    // Undoes an earlier registration, keeps `action` and asks the desktop to bind the key,
    // without waiting for the portal. The key is never bound at once, so this answers false; the
    // desktop's answer (it may ask the user) comes later through the availability handler, as
    // do the portal's later comings and goings: a portal that appears on the bus (at login it
    // often starts after the app) or starts again is asked again, unless the user said no, and
    // one that keeps its name but did not answer in time is asked again a while later.
    bool registerHotKey(std::function<void()> action);
    void unregister();
    // Whether the desktop has bound the key.
    bool isRegistered() const { return bound_; }
    // The key as the desktop describes it once bound ("Ctrl+Alt+Super+P"); empty before.
    const std::string& triggerDescription() const { return trigger_; }

    // Every answer about whether the key works, after registerHotKey().
    void setAvailabilityHandler(std::function<void(bool)> handler) { onAvailability_ = std::move(handler); }
    void setPatience(Patience patience) { patience_ = patience; }

  private:
    // Reads the portal's GlobalShortcuts version, then makes a session and binds the key.
    void ask();
    void createSession();
    void onPortalOwnerChanged(const QString& oldOwner, const QString& newOwner);
    // A portal on the bus that did not answer in time: asked again after the next delay.
    void askLater();
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(std::uint32_t, const QVariantMap&)> onResponse);
    void bind();
    void fail(const std::string& why);
    void report(bool available);
    // Forgets the session; `tellPortal`: closes it there too.
    void closeSession(bool tellPortal);
    Q_SLOT void onActivated(const QDBusMessage& message);
    Q_SLOT void onSessionClosed(const QDBusMessage& message);

    x11::Executor mainThread_;
    Logger logger_;
    BusConnection bus_;
    // Lives as long as this object: the portal may come and go more than once, and a watcher
    // must not be deleted while it delivers its own signal.
    std::unique_ptr<QDBusServiceWatcher> portalWatcher_;
    std::unique_ptr<QTimer> retryTimer_;
    Patience patience_;
    // The wait before the next retry; zero: none tried since the last answer.
    std::chrono::milliseconds retryDelay_{0};
    std::function<void()> action_;
    std::function<void(bool)> onAvailability_;
    QString session_;
    std::string trigger_;
    bool bound_ = false;
    // Between registerHotKey() and unregister().
    bool wanted_ = false;
    // The user said no in the desktop's dialog: not asked again in this registration.
    bool refused_ = false;
    // The last answer the handler got in this registration.
    std::optional<bool> reported_;
    // Bumped by every registration, unregistration and change of the portal's owner: answers
    // to an older one are dropped.
    std::uint64_t attempt_ = 0;
    std::uint64_t tokens_ = 0;
};

} // namespace vantorel::wayland
