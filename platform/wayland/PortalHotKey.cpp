/*
 * Drives one global shortcut through a chain of asynchronous D-Bus calls: ask() reads the
 * interface version, createSession() obtains a session path and bind() binds the shortcut to it.
 * After that, the Activated signal hands the stored action to the executor. Each link starts from
 * the reply to the one before and remembers the attempt_ number it began under, so a reply that
 * comes after the number has moved on is dropped. A portal that times out is asked again by timer,
 * one that newly appears by the owner watcher.
 */
#include "platform/wayland/PortalHotKey.h"

#include "platform/wayland/PortalRequest.h"
#include "platform/wayland/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace vantorel::wayland {
namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

} // namespace

PortalHotKey::PortalHotKey(x11::Executor mainThread, Logger logger, std::string busAddress)
    : mainThread_(std::move(mainThread)), logger_(std::move(logger)),
      bus_(BusConnection::Bus::session, busAddress, "shortcuts") {
    // Qt D-Bus can marshal a custom type only once it is registered, and bind() sends a list of
    // shortcuts.
    PortalShortcut::registerTypes();
    retryTimer_ = std::make_unique<QTimer>();
    retryTimer_->setSingleShot(true);
    connect(retryTimer_.get(), &QTimer::timeout, this, [this] {
        if (wanted_) {
            ask();
        }
    });
    if (bus_->isConnected()) {
        // A portal that goes away takes its sessions along without a word; one that comes
        // (at login it often starts after the app) is asked.
        portalWatcher_ = std::make_unique<QDBusServiceWatcher>(PortalRequest::service, *bus_,
                                                               QDBusServiceWatcher::WatchForOwnerChange);
        connect(portalWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                    onPortalOwnerChanged(oldOwner, newOwner);
                });
    }
}

PortalHotKey::~PortalHotKey() {
    unregister();
    retryTimer_.reset();
}

bool PortalHotKey::registerHotKey(std::function<void()> action) {
    // Has to run before the new action is stored, because it clears action_. It also resets
    // reported_, so the first answer of this registration reaches the handler even if it equals
    // the last one given before.
    unregister();
    action_ = std::move(action);
    if (!bus_->isConnected()) {
        logger_.error("the pause shortcut is not available: no session bus");
        return false;
    }
    wanted_ = true;
    ask();
    return false;
}

void PortalHotKey::ask() {
    // The new number makes replies to an earlier ask() stale, so two chains never go on side by
    // side.
    const std::uint64_t attempt = ++attempt_;
    // A desktop without the interface answers the property with an error.
    QDBusMessage version = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    version << shortcutsInterface << QStringLiteral("version");
    auto* call = new QDBusPendingCallWatcher(
        bus_->asyncCall(version, static_cast<int>(patience_.callTimeout.count())), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (attempt != attempt_) {
            return;
        }
        const QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown) {
            // Asked again when it comes.
            logger_.notice("the pause shortcut is not available yet: no desktop portal on the bus");
            report(false);
            return;
        }
        if (reply.isError() &&
            (reply.error().type() == QDBusError::NoReply || reply.error().type() == QDBusError::Timeout ||
             reply.error().type() == QDBusError::TimedOut)) {
            // Busy, at login say: the same portal keeps its name, so nothing else asks again.
            logger_.notice("the pause shortcut is not available yet: the desktop portal did not answer (" +
                           reply.error().message().toStdString() + ")");
            report(false);
            askLater();
            return;
        }
        // The portal did answer, if only with an error, so a later timeout starts again from
        // firstRetry.
        retryDelay_ = std::chrono::milliseconds(0);
        if (reply.isError() || reply.value().variant().toUInt() < 1) {
            logger_.notice(
                "the pause shortcut is not available: the desktop offers no global shortcuts" +
                (reply.isError() ? " (" + reply.error().message().toStdString() + ")" : std::string()));
            report(false);
            return;
        }
        createSession();
    });
}

void PortalHotKey::askLater() {
    // With the default patience the waits are 5, 10, 20, 40, 80 and 160 seconds, then 300 each
    // time, since the next doubling to 320 is cut to longestRetry.
    retryDelay_ =
        retryDelay_.count() == 0 ? patience_.firstRetry : std::min(retryDelay_ * 2, patience_.longestRetry);
    retryTimer_->start(retryDelay_);
}

void PortalHotKey::onPortalOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    if (!wanted_) {
        return;
    }
    // Raised before anything else here, so that replies still under way from the old owner cannot
    // continue their chain.
    ++attempt_;
    retryTimer_->stop();
    retryDelay_ = std::chrono::milliseconds(0);
    // The session belonged to the old owner, so there is nobody left to send Close to.
    closeSession(false);
    // A restart may show as two signals, one with an empty new owner and one with an empty old
    // owner, or as one handover with both names set. In the handover both blocks run: the loss is
    // reported, then the new owner is asked.
    if (!oldOwner.isEmpty()) {
        logger_.notice("the desktop portal went away with the pause shortcut");
        report(false);
    }
    if (!newOwner.isEmpty() && !refused_) {
        logger_.info("the desktop portal is on the bus: asking for the pause shortcut");
        ask();
    }
}

void PortalHotKey::createSession() {
    const std::uint64_t attempt = attempt_;
    // Two tokens are used up: the session's is numbered here, before request() numbers its own, so
    // a fresh object sends vantorel1 for the session and vantorel2 for the request.
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("vantorel%1").arg(++tokens_)}},
            [this, attempt](std::uint32_t code, const QVariantMap& results) {
                if (attempt != attempt_) {
                    return;
                }
                session_ = PortalRequest::pathText(results.value(QStringLiteral("session_handle")));
                if (code != PortalRequest::success || session_.isEmpty()) {
                    // Cleared first so that closeSession(), called by fail(), finds no session to
                    // disconnect or close.
                    session_.clear();
                    fail("the desktop made no shortcut session (response " + std::to_string(code) + ")");
                    return;
                }
                bus_->connect(PortalRequest::service, session_, sessionInterface, QStringLiteral("Closed"),
                              this, SLOT(onSessionClosed(QDBusMessage)));
                // This signal comes from the portal's main object, not from the session's path, so
                // onActivated() has to compare the session itself. Both signals are connected
                // before bind() so that none is missed while binding.
                bus_->connect(PortalRequest::service, PortalRequest::objectPath, shortcutsInterface,
                              QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
                bind();
            });
}

QString PortalHotKey::preferredTrigger(const KeyCombination& keys) {
    QString trigger;
    // Held modifiers are added in this fixed order, each name bringing its own plus sign; with
    // none held the result is the lowercased key alone.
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
                if (code != PortalRequest::success) {
                    // Set just for a cancelled dialog, and before fail() calls the handler: if the
                    // handler registers again, the reset done there is not overwritten afterwards.
                    refused_ = code == PortalRequest::cancelled;
                    fail(code == PortalRequest::cancelled
                             ? "the user did not allow the pause shortcut"
                             : "the desktop did not bind the pause shortcut (response " +
                                   std::to_string(code) + ")");
                    return;
                }
                PortalShortcuts bound;
                results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
                // A success code alone is not enough: the key counts as bound when the returned
                // list names it.
                for (const PortalShortcut& shortcut : bound) {
                    if (shortcut.id == shortcutID) {
                        trigger_ = shortcut.properties.value(QStringLiteral("trigger_description"))
                                       .toString()
                                       .toStdString();
                        // Set before report(), so a handler that calls isRegistered() or
                        // triggerDescription() sees the new state.
                        bound_ = true;
                        logger_.info("the desktop bound the pause shortcut" +
                                     (trigger_.empty() ? std::string() : " to " + trigger_));
                        report(true);
                        return;
                    }
                }
                fail("the desktop left the pause shortcut unbound");
            });
}

void PortalHotKey::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                           std::function<void(std::uint32_t, const QVariantMap&)> onResponse) {
    // A call that fails outright is logged here and then reaches onResponse as
    // PortalRequest::failed, so callers handle it like any other unsuccessful code. As parent,
    // this object takes unfinished requests along when it is destroyed.
    PortalRequest::send(
        *bus_, shortcutsInterface, method, QStringLiteral("vantorel%1").arg(++tokens_), std::move(arguments),
        std::move(options), std::move(onResponse),
        [this, method](const QString& error) {
            logger_.error("the shortcut portal's " + method.toStdString() +
                          " failed: " + error.toStdString());
        },
        this);
}

void PortalHotKey::fail(const std::string& why) {
    logger_.notice("the pause shortcut is not available: " + why);
    // Comes before report() so that the handler already finds the key unregistered.
    closeSession(true);
    report(false);
}

void PortalHotKey::report(bool available) {
    // An empty reported_ equals neither answer, so the first one always passes. The answers false,
    // false, true call the handler twice.
    if (reported_ == available) {
        return;
    }
    reported_ = available;
    if (onAvailability_) {
        onAvailability_(available);
    }
}

void PortalHotKey::closeSession(bool tellPortal) {
    bound_ = false;
    trigger_.clear();
    if (session_.isEmpty()) {
        return;
    }
    // Disconnected before Close is sent, so the end of the session asked for here does not come
    // back through onSessionClosed(). session_ is still needed for the match and the call, and is
    // therefore cleared last.
    bus_->disconnect(PortalRequest::service, session_, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    bus_->disconnect(PortalRequest::service, PortalRequest::objectPath, shortcutsInterface,
                     QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    if (tellPortal) {
        bus_->asyncCall(QDBusMessage::createMethodCall(PortalRequest::service, session_, sessionInterface,
                                                       QStringLiteral("Close")));
    }
    session_.clear();
}

void PortalHotKey::unregister() {
    ++attempt_;
    wanted_ = false;
    if (retryTimer_) {
        retryTimer_->stop();
    }
    retryDelay_ = std::chrono::milliseconds(0);
    refused_ = false;
    reported_.reset();
    closeSession(true);
    action_ = nullptr;
}

void PortalHotKey::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // A missing argument reads as an invalid QVariant and gives empty text; the bound_ test keeps
    // that from matching an empty session_.
    if (!bound_ || PortalRequest::pathText(arguments.value(0)) != session_ ||
        arguments.value(1).toString() != shortcutID) {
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
    // Read first because closeSession() clears bound_. wanted_ stays set, so a later change of the
    // portal's owner can still ask for the key again.
    const bool wasBound = bound_;
    closeSession(false);
    logger_.notice("the desktop ended the pause shortcut's session");
    if (wasBound) {
        report(false);
    }
}

} // namespace vantorel::wayland
