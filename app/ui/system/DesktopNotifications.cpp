#include "app/ui/system/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <algorithm>

namespace vantorel {
namespace {

constexpr const char* objectPath = "/org/freedesktop/Notifications";
// The desktop entry names the app and its icon.
constexpr const char* appEntry = "dev.uzuvazi.vidurido.mac";
constexpr int replyTimeoutMs = 10000;

QDBusMessage methodCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(DesktopNotifications::service), QString::fromLatin1(objectPath),
        QString::fromLatin1(DesktopNotifications::service), QString::fromLatin1(method));
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        bus_.connect(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                     QString::fromLatin1(service), QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                     QString::fromLatin1(service), QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
        serverWatcher_ = std::make_unique<QDBusServiceWatcher>(
            QString::fromLatin1(service), bus_, QDBusServiceWatcher::WatchForOwnerChange);
        connect(serverWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                &DesktopNotifications::serverChanged);
    }
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::send(const Alert& alert, std::optional<NoticeAction> action,
                                std::function<void()> unanswered) {
    if (!bus_.isConnected()) {
        unanswered();
        return;
    }
    if (bodyMarkup_) {
        notify(alert, std::move(action), std::move(unanswered));
        return;
    }
    // A server that reads markup in the body would take a path's "<" or "&" for it.
    call(methodCall("GetCapabilities"), [this, alert, action = std::move(action),
                                         unanswered = std::move(unanswered)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            unanswered();
            return;
        }
        bodyMarkup_ = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
        notify(alert, action, unanswered);
    });
}

void DesktopNotifications::notify(const Alert& alert, std::optional<NoticeAction> action,
                                  std::function<void()> unanswered) {
    QStringList actions;
    if (action) {
        // The default action answers a click on the notice itself.
        actions << QStringLiteral("default") << action->label << QString::fromLatin1(actionKey)
                << action->label;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(appEntry));
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(alert.style == AlertStyle::critical ? 2 : 1));
    const QString body = *bodyMarkup_ ? alert.informativeText.toHtmlEscaped() : alert.informativeText;
    QDBusMessage message = methodCall("Notify");
    message << QStringLiteral("Vantorel") << uint(0) << QString::fromLatin1(appEntry) << alert.message << body
            << actions << hints << -1;
    call(message, [this, run = action ? action->run : std::function<void()>(),
                   unanswered = std::move(unanswered)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            unanswered();
            return;
        }
        if (run) {
            actions_[reply.arguments().constFirst().toUInt()] = run;
        }
    });
}

void DesktopNotifications::call(const QDBusMessage& message,
                                std::function<void(const QDBusMessage&)> answered) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(message, replyTimeoutMs));
    QDBusPendingCallWatcher* raw = watcher.get();
    connect(raw, &QDBusPendingCallWatcher::finished, this, [this, raw, answered = std::move(answered)] {
        const auto found = std::find_if(pending_.begin(), pending_.end(),
                                        [raw](const auto& watcher) { return watcher.get() == raw; });
        if (found == pending_.end()) {
            return;
        }
        std::unique_ptr<QDBusPendingCallWatcher> done = std::move(*found);
        pending_.erase(found);
        answered(done->reply());
        // Still inside its own signal.
        done.release()->deleteLater();
    });
    pending_.push_back(std::move(watcher));
}

void DesktopNotifications::actionInvoked(uint id, const QString& key) {
    const auto found = actions_.find(id);
    if (found == actions_.end() || (key != QLatin1String(actionKey) && key != QLatin1String("default"))) {
        return;
    }
    // Copied: the action may close the notice, which erases it.
    const std::function<void()> run = found->second;
    run();
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    actions_.erase(id);
}

void DesktopNotifications::serverChanged() {
    // Our notices went with the server that showed them; its successor may give their ids to
    // other apps' notices.
    actions_.clear();
    bodyMarkup_.reset();
}

} // namespace vantorel
