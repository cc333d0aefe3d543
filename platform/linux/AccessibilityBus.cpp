/*
 * Keeps a connection to the accessibility bus and turns its signals into handler calls. Control
 * runs from start() through the address request on the session bus to connectTo(), which
 * subscribes to the signals and then has registerEvents() ask the registry for them. Replies
 * arrive asynchronously, so each pending call remembers the epoch it was sent in, and a reply from
 * another epoch is ignored. When the launcher leaves, the bus is dropped but the session
 * connection stays, and the launcher's return starts the path again at the address request.
 */
#include "platform/linux/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>

#include <iterator>
#include <utility>

namespace vantorel {
namespace {

const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");

// Toolkits send one or both of the first two when the focus moves. A window that loses
// activation takes its application's focus with it, and some toolkits say nothing else; Qt
// tells of a deactivation only to those who asked for activations too.
const char* const focusEvents[] = {"object:state-changed:focused", "focus:", "object:state-changed:active",
                                   "window:activate", "window:deactivate"};

} // namespace

AccessibilityBus::AccessibilityBus(std::string sessionAddress, Logger logger, std::string following,
                                   std::string withoutIt, Handlers handlers)
    : sessionAddress_(std::move(sessionAddress)), logger_(std::move(logger)),
      following_(std::move(following)), withoutIt_(std::move(withoutIt)), handlers_(std::move(handlers)) {}

AccessibilityBus::~AccessibilityBus() {
    stop();
}

// A second call while running does nothing. If the session bus cannot be reached, running_ stays
// set with no watcher in place, so a new attempt takes stop() and then start().
void AccessibilityBus::start() {
    if (running_) {
        return;
    }
    running_ = true;
    QDBusConnection& session = *session_.emplace(BusConnection::Bus::session, sessionAddress_, "session");
    if (!session.isConnected()) {
        reportMissing(QStringLiteral("no session bus: ") + session.lastError().message());
        return;
    }
    // The launcher may come later (or again, after a restart of the session's services).
    launcherWatcher_ = std::make_unique<QDBusServiceWatcher>(launcherService, session,
                                                             QDBusServiceWatcher::WatchForRegistration |
                                                                 QDBusServiceWatcher::WatchForUnregistration);
    connect(launcherWatcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (!bus_) {
            requestAddress();
        }
    });
    connect(launcherWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Dropped before the report, so the handlers have let go of the old state and bus_ is
        // empty when the launcher registers again; with bus_ still set, the check above would skip
        // the new request.
        disconnectBus();
        reportMissing(QStringLiteral("the accessibility bus went away"));
    });
    // The watcher tells only of changes, so a launcher that is already running has to be asked
    // directly.
    requestAddress();
}

void AccessibilityBus::stop() {
    if (!running_) {
        return;
    }
    // Cleared first, so that an address reply still on its way cannot connect again. The
    // disconnected handler runs inside this call, so whatever it uses must still be alive, also
    // when stop() comes from the destructor.
    running_ = false;
    disconnectBus();
    launcherWatcher_.reset();
    session_.reset();
}

// Without a bus the message is dropped and `reply` never runs, and the same holds when the
// connection changes before the answer. Callers must not wait for `reply` to finish their work. An
// error or a timeout does reach it, as a finished call that holds an error.
void AccessibilityBus::call(const QDBusMessage& message, int timeoutMs,
                            std::function<void(QDBusPendingCallWatcher&)> reply) {
    if (!bus_) {
        return;
    }
    // Owned by this object, so a call still pending at destruction goes with it; a finished one
    // deletes itself through deleteLater().
    auto* pending = new QDBusPendingCallWatcher((**bus_).asyncCall(message, timeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, reply = std::move(reply), epoch = epoch_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (epoch == epoch_) {
                    reply(*finished);
                }
            });
}

void AccessibilityBus::watchApplication(const QString& application) {
    if (applicationWatcher_) {
        applicationWatcher_->addWatchedService(application);
    }
}

void AccessibilityBus::unwatchApplication(const QString& application) {
    if (applicationWatcher_) {
        applicationWatcher_->removeWatchedService(application);
    }
}

void AccessibilityBus::requestAddress() {
    const QDBusMessage message = QDBusMessage::createMethodCall(
        launcherService, QStringLiteral("/org/a11y/bus"), launcherService, QStringLiteral("GetAddress"));
    auto* pending = new QDBusPendingCallWatcher((**session_).asyncCall(message), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // Two requests can be under way at once, one from start() and one from the
                // launcher registering. The first to connect raises the epoch, so the second stops
                // here and does not replace the live connection.
                if (epoch != epoch_ || !running_ || bus_) {
                    return;
                }
                const QDBusPendingReply<QString> reply = *finished;
                if (reply.isError()) {
                    reportMissing(reply.error().message());
                } else if (reply.value().isEmpty()) {
                    reportMissing(QStringLiteral("the launcher gave no address"));
                } else {
                    connectTo(reply.value());
                }
            });
}

void AccessibilityBus::connectTo(const QString& address) {
    QDBusConnection& bus = *bus_.emplace(BusConnection::Bus::session, address.toStdString(), "a11y");
    if (!bus.isConnected()) {
        const QString error = bus.lastError().message();
        // Emptied so that connected() tells the truth and the next registration of the launcher
        // tries again.
        bus_.reset();
        reportMissing(QStringLiteral("cannot connect to ") + address + QStringLiteral(": ") + error);
        return;
    }
    // Raised before registerEvents(), whose calls must carry the new epoch to have their replies
    // counted.
    ++epoch_;
    // A connection was made, so a later loss is worth one log line again.
    reportedMissing_ = false;
    const auto listen = [&](const char* interface, const char* member, const char* slot) {
        // The empty service and path match any sender and any object. Slots are found by their
        // text signature at run time, so renaming one or changing its parameters breaks the
        // subscription without a compile error.
        bus.connect(QString(), QString(), QLatin1String(interface), QLatin1String(member), this, slot);
    };
    listen("org.a11y.atspi.Event.Object", "StateChanged", SLOT(onStateChanged(QDBusMessage)));
    listen("org.a11y.atspi.Event.Focus", "Focus", SLOT(onFocus(QDBusMessage)));
    listen("org.a11y.atspi.Event.Window", "Activate", SLOT(onWindowActivated(QDBusMessage)));
    listen("org.a11y.atspi.Event.Window", "Deactivate", SLOT(onWindowDeactivated(QDBusMessage)));
    // The registry tells of each application that joins, without being asked to.
    bus.connect(registryService, QStringLiteral("/org/a11y/atspi/accessible/root"),
                QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("ChildrenChanged"), this,
                SLOT(onRegistryChildrenChanged(QDBusMessage)));
    // An application that quits takes what it had with it.
    applicationWatcher_ = std::make_unique<QDBusServiceWatcher>();
    applicationWatcher_->setConnection(bus);
    applicationWatcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(applicationWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& application) { handlers_.applicationGone(application); });
    // Comes after the subscriptions, so that events sent as soon as the registry agrees already
    // find their slots.
    registerEvents();
}

// Sends one request per event and counts the replies down. With five requests, listening_ turns
// true at the fifth reply if all succeeded. If one was refused, the count still reaches 0 but
// listening_ stays false, while signals that do arrive are still handed on.
void AccessibilityBus::registerEvents() {
    pendingRegistrations_ = static_cast<int>(std::size(focusEvents));
    registrationFailed_ = false;
    for (const char* event : focusEvents) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(registryService, QStringLiteral("/org/a11y/atspi/registry"),
                                           registryService, QStringLiteral("RegisterEvent"));
        message << QString::fromLatin1(event) << QStringList() << QString();
        auto* pending = new QDBusPendingCallWatcher((**bus_).asyncCall(message), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    if (epoch != epoch_) {
                        return;
                    }
                    if (finished->isError()) {
                        // Only the first refusal of a round is logged, since the others would cost
                        // the user the same.
                        if (!registrationFailed_) {
                            logger_.error("the accessibility registry refused focus events (" +
                                          finished->error().message().toStdString() + "): " + withoutIt_);
                        }
                        registrationFailed_ = true;
                    }
                    // The count goes down for refused requests too, so it must stay on the left of
                    // the &&.
                    if (--pendingRegistrations_ == 0 && !registrationFailed_) {
                        listening_ = true;
                        logger_.info("following " + following_ + " on the accessibility bus");
                        if (handlers_.listening) {
                            handlers_.listening();
                        }
                    }
                });
    }
}

// Also runs when no bus was connected, so the disconnected handler must cope with having nothing
// to clear. The epoch goes up first, which cuts off all pending replies. The handler is called
// while bus_ and the watcher still exist, and the watcher goes before the connection it listens
// on.
void AccessibilityBus::disconnectBus() {
    ++epoch_;
    listening_ = false;
    pendingRegistrations_ = 0;
    handlers_.disconnected();
    applicationWatcher_.reset();
    bus_.reset();
}

// Logs the first reason only and stays silent until connectTo() succeeds, so repeated failed
// attempts do not fill the log.
void AccessibilityBus::reportMissing(const QString& why) {
    if (reportedMissing_) {
        return;
    }
    reportedMissing_ = true;
    logger_.notice("no accessibility bus (" + why.toStdString() + "): " + withoutIt_);
}

void AccessibilityBus::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    // The first argument names the state and the second is its new value: ("focused", 1) becomes
    // focused(sender, path, true) and ("active", 0) becomes active(sender, false). Other states
    // are ignored, as the subscription covers every state change.
    const QString state = arguments[0].toString();
    const bool on = arguments[1].toInt() != 0;
    if (state == QLatin1String("focused")) {
        handlers_.focused(message.service(), message.path(), on);
    } else if (state == QLatin1String("active")) {
        handlers_.active(message.service(), on);
    }
}

void AccessibilityBus::onRegistryChildrenChanged(const QDBusMessage& message) {
    // ("add", index, 0, <(application, path)>, properties)
    const QList<QVariant> arguments = message.arguments();
    if (!handlers_.applicationAdded || arguments.size() < 4 ||
        arguments[0].toString() != QLatin1String("add")) {
        return;
    }
    const QVariant child = arguments[3].value<QDBusVariant>().variant();
    // The structure arrives undecoded as a QDBusArgument. Its kind is checked before reading,
    // because the sender decides what the variant holds and anything but a structure is skipped.
    if (!child.canConvert<QDBusArgument>()) {
        return;
    }
    const auto structure = child.value<QDBusArgument>();
    if (structure.currentType() != QDBusArgument::StructureType) {
        return;
    }
    QString application;
    QDBusObjectPath path;
    structure.beginStructure();
    structure >> application >> path;
    structure.endStructure();
    if (!application.isEmpty()) {
        handlers_.applicationAdded(application, path.path());
    }
}

// This signal tells only of a gain, so `on` is fixed to true. A toolkit that also sends the state
// change makes the handler run twice for one focus, and handlers must accept the repeat.
void AccessibilityBus::onFocus(const QDBusMessage& message) {
    handlers_.focused(message.service(), message.path(), true);
}

void AccessibilityBus::onWindowActivated(const QDBusMessage& message) {
    handlers_.active(message.service(), true);
}

void AccessibilityBus::onWindowDeactivated(const QDBusMessage& message) {
    handlers_.active(message.service(), false);
}

} // namespace vantorel
