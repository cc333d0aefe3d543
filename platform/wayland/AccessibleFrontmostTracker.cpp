#include "platform/wayland/AccessibleFrontmostTracker.h"

#include "platform/wayland/ProcessAppIdentity.h"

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
#include <atomic>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace vantorel::wayland {
namespace {

const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");

// Toolkits tell a focus by one or both of the first two; Qt tells a window's deactivation only
// to those who asked for activations too.
const char* const frontEvents[] = {"object:state-changed:focused", "focus:", "object:state-changed:active",
                                   "window:activate", "window:deactivate"};

constexpr int pidTimeoutMs = 1000;

QString uniqueConnectionName(const char* kind) {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("vantorel-front-%1-%2").arg(QLatin1String(kind)).arg(counter.fetch_add(1));
}

} // namespace

class AccessibleFrontmostTracker::Listener final : public QObject {
    Q_OBJECT

  public:
    using Publish = std::function<void(std::optional<x11::AppIdentity>)>;

    Listener(std::string sessionAddress, std::shared_ptr<x11::DesktopEntries> entries, Logger logger,
             Publish publish)
        : sessionAddress_(std::move(sessionAddress)), entries_(std::move(entries)),
          logger_(std::move(logger)), publish_(std::move(publish)) {}
    ~Listener() override { stop(); }

    void start();
    void stop();
    bool listening() const { return listening_; }

  private slots:
    void onStateChanged(const QDBusMessage& message);
    void onFocus(const QDBusMessage& message);
    void onWindowActivated(const QDBusMessage& message);
    void onWindowDeactivated(const QDBusMessage& message);

  private:
    void requestAddress();
    void connectTo(const QString& address);
    void registerEvents();
    void disconnectBus();
    void reportMissing(const QString& why);
    void cameToFront(const QString& application);
    void leftFront(const QString& application);
    void publish();

    std::string sessionAddress_;
    std::shared_ptr<x11::DesktopEntries> entries_;
    Logger logger_;
    Publish publish_;
    bool running_ = false;
    QString sessionName_;
    std::optional<QDBusConnection> session_;
    std::unique_ptr<QDBusServiceWatcher> launcherWatcher_;
    QString busName_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<QDBusServiceWatcher> applicationWatcher_;
    // Applications that claim the front, the latest first, by their unique bus name.
    std::vector<QString> order_;
    // What is known of each one's process; none while its process is asked for, or unknown.
    std::map<QString, std::optional<x11::AppIdentity>> identities_;
    quint64 epoch_ = 0;
    int pendingRegistrations_ = 0;
    bool registrationFailed_ = false;
    bool listening_ = false;
    bool reportedMissing_ = false;
};

void AccessibleFrontmostTracker::Listener::start() {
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

void AccessibleFrontmostTracker::Listener::stop() {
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

void AccessibleFrontmostTracker::Listener::requestAddress() {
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

void AccessibleFrontmostTracker::Listener::connectTo(const QString& address) {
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
    listen("org.a11y.atspi.Event.Window", "Activate", SLOT(onWindowActivated(QDBusMessage)));
    listen("org.a11y.atspi.Event.Window", "Deactivate", SLOT(onWindowDeactivated(QDBusMessage)));
    applicationWatcher_ = std::make_unique<QDBusServiceWatcher>();
    applicationWatcher_->setConnection(bus);
    applicationWatcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(applicationWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& application) { leftFront(application); });
    registerEvents();
}

void AccessibleFrontmostTracker::Listener::registerEvents() {
    pendingRegistrations_ = static_cast<int>(std::size(frontEvents));
    registrationFailed_ = false;
    for (const char* event : frontEvents) {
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
                            logger_.error("the accessibility registry refused focus events (" +
                                          finished->error().message().toStdString() +
                                          "): the app in front stays unknown");
                        }
                        registrationFailed_ = true;
                    }
                    if (--pendingRegistrations_ == 0 && !registrationFailed_) {
                        listening_ = true;
                        logger_.info("following the app in front on the accessibility bus");
                    }
                });
    }
}

void AccessibleFrontmostTracker::Listener::disconnectBus() {
    ++epoch_;
    listening_ = false;
    pendingRegistrations_ = 0;
    order_.clear();
    identities_.clear();
    publish();
    applicationWatcher_.reset();
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(busName_);
        busName_.clear();
    }
}

void AccessibleFrontmostTracker::Listener::reportMissing(const QString& why) {
    if (reportedMissing_) {
        return;
    }
    reportedMissing_ = true;
    logger_.notice("no accessibility bus (" + why.toStdString() + "): the app in front stays unknown");
}

void AccessibleFrontmostTracker::Listener::onStateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString state = arguments[0].toString();
    const bool on = arguments[1].toInt() != 0;
    // A focus that moves inside an application leaves it in front.
    if (state == QLatin1String("focused") && on) {
        cameToFront(message.service());
    } else if (state == QLatin1String("active")) {
        on ? cameToFront(message.service()) : leftFront(message.service());
    }
}

void AccessibleFrontmostTracker::Listener::onFocus(const QDBusMessage& message) {
    cameToFront(message.service());
}

void AccessibleFrontmostTracker::Listener::onWindowActivated(const QDBusMessage& message) {
    cameToFront(message.service());
}

void AccessibleFrontmostTracker::Listener::onWindowDeactivated(const QDBusMessage& message) {
    leftFront(message.service());
}

void AccessibleFrontmostTracker::Listener::cameToFront(const QString& application) {
    if (!bus_ || application.isEmpty()) {
        return;
    }
    const auto found = std::find(order_.begin(), order_.end(), application);
    if (found == order_.begin() && found != order_.end()) {
        return;
    }
    if (found != order_.end()) {
        order_.erase(found);
    }
    order_.insert(order_.begin(), application);
    if (identities_.count(application) != 0) {
        publish();
        return;
    }
    identities_[application] = std::nullopt;
    applicationWatcher_->addWatchedService(application);
    publish();
    // The bus daemon knows the process behind each connection.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    message << application;
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message, pidTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, application, epoch = epoch_](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const auto known = identities_.find(application);
                if (epoch != epoch_ || known == identities_.end()) {
                    return;
                }
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    logger_.info("the process of an accessible application is not known: " +
                                 reply.error().message().toStdString());
                    return;
                }
                known->second =
                    ProcessAppIdentity::identify(static_cast<std::int32_t>(reply.value()), *entries_);
                publish();
            });
}

void AccessibleFrontmostTracker::Listener::leftFront(const QString& application) {
    const auto found = std::find(order_.begin(), order_.end(), application);
    if (found == order_.end()) {
        return;
    }
    order_.erase(found);
    identities_.erase(application);
    if (applicationWatcher_) {
        applicationWatcher_->removeWatchedService(application);
    }
    publish();
}

void AccessibleFrontmostTracker::Listener::publish() {
    // Until the latest one's process is known, the front is not known either.
    std::optional<x11::AppIdentity> front;
    if (!order_.empty()) {
        const auto known = identities_.find(order_.front());
        if (known != identities_.end()) {
            front = known->second;
        }
    }
    publish_(std::move(front));
}

AccessibleFrontmostTracker::AccessibleFrontmostTracker(std::string sessionBusAddress,
                                                       std::shared_ptr<x11::DesktopEntries> entries,
                                                       Logger logger)
    : entries_(std::move(entries)),
      listener_(std::make_unique<Listener>(
          std::move(sessionBusAddress), entries_, std::move(logger),
          [this](std::optional<x11::AppIdentity> identity) { setFrontmost(std::move(identity)); })) {}

AccessibleFrontmostTracker::~AccessibleFrontmostTracker() = default;

void AccessibleFrontmostTracker::start() {
    listener_->start();
}

void AccessibleFrontmostTracker::stop() {
    listener_->stop();
}

bool AccessibleFrontmostTracker::listening() const {
    return listener_->listening();
}

void AccessibleFrontmostTracker::setFrontmost(std::optional<x11::AppIdentity> identity) {
    const std::lock_guard<std::mutex> guard(lock_);
    frontmost_ = std::move(identity);
}

std::optional<x11::AppIdentity> AccessibleFrontmostTracker::frontmost() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return frontmost_;
}

std::optional<std::int32_t> AccessibleFrontmostTracker::focusedApplicationPID() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return frontmost_ ? std::optional(frontmost_->pid) : std::nullopt;
}

std::optional<x11::AppIdentity> AccessibleFrontmostTracker::application(std::int32_t pid) {
    return ProcessAppIdentity::identify(pid, *entries_);
}

} // namespace vantorel::wayland

#include "AccessibleFrontmostTracker.moc"
