#include "platform/wayland/AccessibleFrontmostTracker.h"

#include "platform/wayland/ProcessAppIdentity.h"

#include "platform/linux/AccessibilityBus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace vantorel::wayland {
namespace {

constexpr int pidTimeoutMs = 1000;

} // namespace

class AccessibleFrontmostTracker::Listener final {
  public:
    using Publish = std::function<void(std::optional<x11::AppIdentity>)>;

    Listener(std::string sessionAddress, std::shared_ptr<x11::DesktopEntries> entries, Logger logger,
             Publish publishFront)
        : entries_(std::move(entries)), logger_(logger), publish_(std::move(publishFront)),
          bus_(std::move(sessionAddress), std::move(logger), "the app in front",
               "the app in front stays unknown",
               // A focus that moves inside an application leaves it in front.
               {.focused =
                    [this](const QString& application, const QString&, bool on) {
                        if (on) {
                            cameToFront(application);
                        }
                    },
                .active = [this](const QString& application,
                                 bool on) { on ? cameToFront(application) : leftFront(application); },
                .applicationGone = [this](const QString& application) { leftFront(application); },
                .disconnected =
                    [this] {
                        order_.clear();
                        identities_.clear();
                        publish();
                    }}) {}
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void start() { bus_.start(); }
    void stop() { bus_.stop(); }
    bool listening() const { return bus_.listening(); }

  private:
    void cameToFront(const QString& application);
    void leftFront(const QString& application);
    void publish();

    std::shared_ptr<x11::DesktopEntries> entries_;
    Logger logger_;
    Publish publish_;
    // Applications that claim the front, the latest first, by their unique bus name.
    std::vector<QString> order_;
    // What is known of each one's process; none while its process is asked for, or unknown.
    std::map<QString, std::optional<x11::AppIdentity>> identities_;
    AccessibilityBus bus_; // last: its handlers use the members above until it stops
};

void AccessibleFrontmostTracker::Listener::cameToFront(const QString& application) {
    if (!bus_.connected() || application.isEmpty()) {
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
    bus_.watchApplication(application);
    publish();
    // The bus daemon knows the process behind each connection.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    message << application;
    bus_.call(message, pidTimeoutMs, [this, application](QDBusPendingCallWatcher& finished) {
        const auto known = identities_.find(application);
        if (known == identities_.end()) {
            return;
        }
        const QDBusPendingReply<uint> reply = finished;
        if (reply.isError()) {
            logger_.info("the process of an accessible application is not known: " +
                         reply.error().message().toStdString());
            return;
        }
        known->second = ProcessAppIdentity::identify(static_cast<std::int32_t>(reply.value()), *entries_);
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
    bus_.unwatchApplication(application);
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
    changedAt_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point AccessibleFrontmostTracker::lastChange() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return changedAt_;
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
