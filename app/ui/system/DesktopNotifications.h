#pragma once

#include "app/services/AlertPresenter.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;
class QDBusMessage;
class QDBusServiceWatcher;

namespace vantorel {

// Notices through the desktop's notification server (org.freedesktop.Notifications on the
// session bus) under the app's name and icon, which never take the keyboard. Nothing here
// waits on the server: a hung one stalls no window. GUI thread.
class DesktopNotifications final : public QObject {
    Q_OBJECT

  public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // `unanswered` runs when no server takes the notice (none runs, or it refused), so the
    // caller can tell it another way.
    void send(const Alert& alert, std::optional<NoticeAction> action, std::function<void()> unanswered);

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* actionKey = "open";

  private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);
    void serverChanged();

  private:
    void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
    void notify(const Alert& alert, std::optional<NoticeAction> action, std::function<void()> unanswered);

    QDBusConnection bus_;
    // Both are the current server's: another one numbers its notices afresh.
    std::optional<bool> bodyMarkup_;
    std::map<uint, std::function<void()>> actions_;
    std::unique_ptr<QDBusServiceWatcher> serverWatcher_;
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> pending_;
};

} // namespace vantorel
