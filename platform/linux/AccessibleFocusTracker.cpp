#include "platform/linux/AccessibleFocusTracker.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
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

// A hung application must not hold a focus change undecided for long.
constexpr int roleTimeoutMs = 1000;

QString uniqueConnectionName(const char* kind) {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("vantorel-%1-%2").arg(QLatin1String(kind)).arg(counter.fetch_add(1));
}

} // namespace

class AccessibleFocusTracker::Listener final : public QObject {
    Q_OBJECT

  public:
    Listener(std::atomic<bool>& passwordFocused, std::string sessionAddress, Logger logger)
        : passwordFocused_(passwordFocused), sessionAddress_(std::move(sessionAddress)),
          logger_(std::move(logger)) {}
    ~Listener() override { stop(); }

    void start();
    void stop();
    bool listening() const { return listening_; }

  private slots:
    void onStateChanged(const QDBusMessage& message);
    void onFocus(const QDBusMessage& message);
    void onWindowDeactivated(const QDBusMessage& message);

  private:
    // What one application has focused. Until the role of a new focus is known the previous
    // answer stands: a guess of "password" would break off a template's Tab between plain fields.
    struct Focus {
        QString path;
        bool password = false;
        quint64 generation = 0;
    };

    void requestAddress();
    void connectTo(const QString& address);
    void registerEvents();
    void disconnectBus();
    void reportMissing(const QString& why);
    void focusGained(const QString& application, const QString& path);
    void forget(const QString& application);
    void publish();

    std::atomic<bool>& passwordFocused_;
    std::string sessionAddress_;
    Logger logger_;
    bool running_ = false;
    QString sessionName_; // set when the session connection is ours to close
    std::optional<QDBusConnection> session_;
    std::unique_ptr<QDBusServiceWatcher> launcherWatcher_;
    QString busName_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<QDBusServiceWatcher> applicationWatcher_;
    std::map<QString, Focus> focus_; // by the application's unique bus name
    quint64 generation_ = 0;
    // Bumped whenever the bus connection changes, so late replies of the last one are dropped.
    quint64 epoch_ = 0;
    int pendingRegistrations_ = 0;
    bool registrationFailed_ = false;
    bool listening_ = false;
    bool reportedMissing_ = false;
};

void AccessibleFocusTracker::Listener::start() {
    if (running_) {
        return;
    }
    running_ = true;
    if (sessionAddress_.empty()) {
        session_ = QDBusConnection::sessionBus();
    } else {
        sessionName_ = uniqueConnectionName("session");
        session_ = QDBusConnection::connectToBus(QString::fromStdString(sessionAddress_), sessionName_);
    }
    if (!session_->isConnected()) {
        reportMissing(QStringLiteral("no session bus: ") + session_->lastError().message());
        return;
    }
    // The launcher may come later (or again, after a restart of the session's services).
    launcherWatcher_ = std::make_unique<QDBusServiceWatcher>(launcherService, *session_,
                                                             QDBusServiceWatcher::WatchForRegistration |
                                                                 QDBusServiceWatcher::WatchForUnregistration);
    connect(launcherWatcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (!bus_) {
            requestAddress();
        }
    });
    connect(launcherWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        disconnectBus();
        reportMissing(QStringLiteral("the accessibility bus went away"));
    });
    requestAddress();
}

void AccessibleFocusTracker::Listener::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    disconnectBus();
    launcherWatcher_.reset();
    session_.reset();
    if (!sessionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(sessionName_);
        sessionName_.clear();
    }
}

void AccessibleFocusTracker::Listener::requestAddress() {
    const QDBusMessage message = QDBusMessage::createMethodCall(
        launcherService, QStringLiteral("/org/a11y/bus"), launcherService, QStringLiteral("GetAddress"));
    auto* call = new QDBusPendingCallWatcher(session_->asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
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

void AccessibleFocusTracker::Listener::connectTo(const QString& address) {
    busName_ = uniqueConnectionName("a11y");
    QDBusConnection bus = QDBusConnection::connectToBus(address, busName_);
    if (!bus.isConnected()) {
        reportMissing(QStringLiteral("cannot connect to ") + address + QStringLiteral(": ") +
                      bus.lastError().message());
        QDBusConnection::disconnectFromBus(busName_);
        busName_.clear();
        return;
    }
    bus_ = bus;
    ++epoch_;
    reportedMissing_ = false;
    const auto listen = [&](const char* interface, const char* member, const char* slot) {
        bus.connect(QString(), QString(), QLatin1String(interface), QLatin1String(member), this, slot);
    };
    listen("org.a11y.atspi.Event.Object", "StateChanged", SLOT(onStateChanged(QDBusMessage)));
    listen("org.a11y.atspi.Event.Focus", "Focus", SLOT(onFocus(QDBusMessage)));
    listen("org.a11y.atspi.Event.Window", "Deactivate", SLOT(onWindowDeactivated(QDBusMessage)));
    // An application that quits takes its focus with it.
    applicationWatcher_ = std::make_unique<QDBusServiceWatcher>();
    applicationWatcher_->setConnection(bus);
    applicationWatcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(applicationWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& application) { forget(application); });
    registerEvents();
}

// Toolkits send only the events that someone has asked the registry for.
void AccessibleFocusTracker::Listener::registerEvents() {
    pendingRegistrations_ = static_cast<int>(std::size(focusEvents));
    registrationFailed_ = false;
    for (const char* event : focusEvents) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(registryService, QStringLiteral("/org/a11y/atspi/registry"),
                                           registryService, QStringLiteral("RegisterEvent"));
        message << QString::fromLatin1(event) << QStringList() << QString();
        auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
        connect(call, &QDBusPendingCallWatcher::finished, this,
                [this, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    if (epoch != epoch_) {
                        return;
                    }
                    if (finished->isError()) {
                        if (!registrationFailed_) {
                            logger_.error(
                                "the accessibility registry refused focus events (" +
                                finished->error().message().toStdString() +
                                "): password fields are recognised only when they grab the keyboard");
                        }
                        registrationFailed_ = true;
                    }
                    if (--pendingRegistrations_ == 0 && !registrationFailed_) {
                        listening_ = true;
                        logger_.info("following the keyboard focus on the accessibility bus");
                    }
                });
    }
}

void AccessibleFocusTracker::Listener::disconnectBus() {
    ++epoch_;
    listening_ = false;
    pendingRegistrations_ = 0;
    focus_.clear();
    publish();
    applicationWatcher_.reset();
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(busName_);
        busName_.clear();
    }
}

void AccessibleFocusTracker::Listener::reportMissing(const QString& why) {
    if (reportedMissing_) {
        return;
    }
    reportedMissing_ = true;
    logger_.notice("no accessibility bus (" + why.toStdString() +
                   "): password fields are recognised only when they grab the keyboard");
}

void AccessibleFocusTracker::Listener::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString state = arguments[0].toString();
    const bool on = arguments[1].toInt() != 0;
    if (state == QLatin1String("active")) {
        if (!on) {
            forget(message.service());
        }
        return;
    }
    if (state != QLatin1String("focused")) {
        return;
    }
    if (on) {
        focusGained(message.service(), message.path());
        return;
    }
    const auto found = focus_.find(message.service());
    if (found != focus_.end() && found->second.path == message.path()) {
        forget(message.service());
    }
}

void AccessibleFocusTracker::Listener::onFocus(const QDBusMessage& message) {
    focusGained(message.service(), message.path());
}

void AccessibleFocusTracker::Listener::onWindowDeactivated(const QDBusMessage& message) {
    forget(message.service());
}

void AccessibleFocusTracker::Listener::focusGained(const QString& application, const QString& path) {
    if (!bus_ || application.isEmpty()) {
        return;
    }
    const auto found = focus_.find(application);
    if (found != focus_.end() && found->second.path == path) {
        return; // the same focus, told through the other event
    }
    const quint64 generation = ++generation_;
    Focus& entry = focus_[application];
    entry.path = path;
    entry.generation = generation;
    applicationWatcher_->addWatchedService(application);

    const QDBusMessage message = QDBusMessage::createMethodCall(
        application, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message, roleTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, application, generation, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const auto focus = focus_.find(application);
                if (epoch != epoch_ || focus == focus_.end() || focus->second.generation != generation) {
                    return;
                }
                // An object that cannot tell its role is gone or hung; neither takes keys.
                const QDBusPendingReply<uint> reply = *finished;
                focus->second.password = !reply.isError() && reply.value() == passwordTextRole;
                publish();
            });
}

void AccessibleFocusTracker::Listener::forget(const QString& application) {
    if (focus_.erase(application) == 0) {
        return;
    }
    if (applicationWatcher_) {
        applicationWatcher_->removeWatchedService(application);
    }
    publish();
}

void AccessibleFocusTracker::Listener::publish() {
    const bool password =
        std::any_of(focus_.begin(), focus_.end(), [](const auto& entry) { return entry.second.password; });
    passwordFocused_.store(password, std::memory_order_release);
}

AccessibleFocusTracker::AccessibleFocusTracker(std::string sessionBusAddress, Logger logger)
    : listener_(
          std::make_unique<Listener>(passwordFocused_, std::move(sessionBusAddress), std::move(logger))) {}

AccessibleFocusTracker::~AccessibleFocusTracker() = default;

void AccessibleFocusTracker::start() {
    listener_->start();
}

void AccessibleFocusTracker::stop() {
    listener_->stop();
}

bool AccessibleFocusTracker::listening() const {
    return listener_->listening();
}

} // namespace vantorel

#include "AccessibleFocusTracker.moc"
