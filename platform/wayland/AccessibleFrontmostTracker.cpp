#include "platform/wayland/AccessibleFrontmostTracker.h"

#include "platform/wayland/ProcessAppIdentity.h"

#include "platform/linux/AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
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
// A busy application answers late; a hung one must not hold the front undecided for long.
constexpr int windowTimeoutMs = 2000;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString applicationRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

// Bits of AT-SPI's state set. Only a window is ever active.
constexpr uint activeState = 1;
constexpr uint showingState = 25;

bool hasState(const QList<uint>& states, uint bit) {
    const auto word = static_cast<qsizetype>(bit / 32);
    return word < states.size() && (states[word] & (1u << (bit % 32))) != 0;
}

// The first value of a reply that has one; none for an error.
std::optional<QVariant> firstValue(const QDBusPendingCallWatcher& finished) {
    const QDBusMessage reply = finished.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().first();
}

// An array of (bus name, object path), as AT-SPI refers to objects.
std::vector<std::pair<QString, QString>> objectReferences(const QVariant& value) {
    std::vector<std::pair<QString, QString>> found;
    if (!value.canConvert<QDBusArgument>()) {
        return found;
    }
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) {
        return found;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        found.emplace_back(service, path.path());
    }
    argument.endArray();
    return found;
}

} // namespace

// An event only says that something claims the front: any process on the bus can send one. So
// each claim is checked against the claimant's own windows, and only an application that shows
// an active window is taken. An application whose bridge came up after its window became active
// sent no event for it: the registry's news of it joining, and the start, are checked the same way.
class AccessibleFrontmostTracker::Listener final {
  public:
    using Publish = std::function<void(std::optional<x11::AppIdentity>)>;

    Listener(std::string sessionAddress, std::shared_ptr<x11::DesktopEntries> entries, Logger logger,
             Publish publishFront)
        : entries_(std::move(entries)), logger_(logger), publish_(std::move(publishFront)),
          bus_(std::move(sessionAddress), std::move(logger), "the app in front",
               "the app in front stays unknown",
               // A focus that moves inside the application in front leaves it there.
               {.focused =
                    [this](const QString& application, const QString&, bool on) {
                        if (on) {
                            claimed(application, true);
                        }
                    },
                .active = [this](const QString& application, bool on) { claimed(application, on); },
                .applicationGone = [this](const QString& application) { forget(application); },
                .disconnected =
                    [this] {
                        applications_.clear();
                        publish();
                    },
                .listening = [this] { checkAll(); },
                .applicationAdded =
                    [this](const QString& application, const QString& path) {
                        check(application, path, ++sequence_, false);
                    }}) {}
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void start() { bus_.start(); }
    void stop() { bus_.stop(); }
    bool listening() const { return bus_.listening(); }

  private:
    struct Application {
        QString root = applicationRoot;
        // Whether it showed an active window when last asked, and the claim that asked.
        bool active = false;
        quint64 claim = 0;
        // The claim of the check in flight (0: none); a contending one, from an event, leaves
        // the front unknown until it is answered.
        quint64 checking = 0;
        bool contending = false;
        bool identityAsked = false;
        std::optional<x11::AppIdentity> identity; // none while its process is asked for, or unknown
    };

    void claimed(const QString& application, bool gained);
    void checkAll();
    void check(const QString& application, const QString& root, quint64 claim, bool contending);
    void checked(const QString& application, quint64 claim, bool active);
    void askIdentity(const QString& application);
    void forget(const QString& application);
    const Application* front() const;
    void publish();

    std::shared_ptr<x11::DesktopEntries> entries_;
    Logger logger_;
    Publish publish_;
    // By unique bus name: the applications that showed an active window, and those being asked.
    std::map<QString, Application> applications_;
    quint64 sequence_ = 0; // the order in which claims came
    AccessibilityBus bus_; // last: its handlers use the members above until it stops
};

void AccessibleFrontmostTracker::Listener::claimed(const QString& application, bool gained) {
    if (!bus_.connected() || application.isEmpty()) {
        return;
    }
    const auto known = applications_.find(application);
    if (gained && known != applications_.end() && known->second.checking == 0 && &known->second == front()) {
        return;
    }
    check(application, known != applications_.end() ? known->second.root : applicationRoot, ++sequence_,
          true);
}

void AccessibleFrontmostTracker::Listener::checkAll() {
    // What came to the front before we listened sent its events to nobody.
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), applicationRoot,
                                       accessibleInterface, QStringLiteral("GetChildren"));
    bus_.call(message, windowTimeoutMs, [this](QDBusPendingCallWatcher& finished) {
        const std::optional<QVariant> applications = firstValue(finished);
        if (!applications) {
            logger_.info("the accessibility registry did not list its applications: " +
                         finished.error().message().toStdString());
            return;
        }
        for (const auto& [application, root] : objectReferences(*applications)) {
            check(application, root, ++sequence_, false);
        }
    });
}

void AccessibleFrontmostTracker::Listener::check(const QString& application, const QString& root,
                                                 quint64 claim, bool contending) {
    if (!bus_.connected() || application.isEmpty() || root.isEmpty()) {
        return;
    }
    Application& entry = applications_[application];
    entry.root = root;
    entry.contending = contending || (entry.checking != 0 && entry.contending);
    entry.checking = claim;
    bus_.watchApplication(application);
    publish();

    // The application's top-level objects are its windows, whatever role they tell (Qt calls a
    // plain widget's window a filler): each is asked whether it shows and is active.
    struct Probe {
        int pending = 0;
        bool found = false;
    };
    auto probe = std::make_shared<Probe>();
    const auto done = [this, application, claim, probe] {
        if (--probe->pending == 0) {
            checked(application, claim, probe->found);
        }
    };
    const QDBusMessage children =
        QDBusMessage::createMethodCall(application, root, accessibleInterface, QStringLiteral("GetChildren"));
    ++probe->pending;
    bus_.call(children, windowTimeoutMs, [this, application, probe, done](QDBusPendingCallWatcher& finished) {
        if (const std::optional<QVariant> windows = firstValue(finished)) {
            for (const auto& [service, path] : objectReferences(*windows)) {
                // A window of another process is none of this one's.
                if (service != application) {
                    continue;
                }
                ++probe->pending;
                const QDBusMessage state = QDBusMessage::createMethodCall(service, path, accessibleInterface,
                                                                          QStringLiteral("GetState"));
                bus_.call(state, windowTimeoutMs, [probe, done](QDBusPendingCallWatcher& got) {
                    QList<uint> states;
                    if (const std::optional<QVariant> value = firstValue(got);
                        value && value->canConvert<QDBusArgument>()) {
                        value->value<QDBusArgument>() >> states;
                    }
                    probe->found =
                        probe->found || (hasState(states, activeState) && hasState(states, showingState));
                    done();
                });
            }
        }
        done();
    });
}

void AccessibleFrontmostTracker::Listener::checked(const QString& application, quint64 claim, bool active) {
    const auto found = applications_.find(application);
    if (found == applications_.end() || found->second.checking != claim) {
        return; // a later claim is being checked
    }
    Application& entry = found->second;
    entry.checking = 0;
    entry.contending = false;
    if (!active) {
        forget(application);
        return;
    }
    entry.active = true;
    entry.claim = claim;
    if (!entry.identityAsked) {
        askIdentity(application);
    }
    publish();
}

void AccessibleFrontmostTracker::Listener::askIdentity(const QString& application) {
    applications_[application].identityAsked = true;
    // The bus daemon knows the process behind each connection.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    message << application;
    bus_.call(message, pidTimeoutMs, [this, application](QDBusPendingCallWatcher& finished) {
        const auto known = applications_.find(application);
        if (known == applications_.end() || !known->second.identityAsked) {
            return;
        }
        const QDBusPendingReply<uint> reply = finished;
        if (reply.isError()) {
            logger_.info("the process of an accessible application is not known: " +
                         reply.error().message().toStdString());
            return;
        }
        known->second.identity =
            ProcessAppIdentity::identify(static_cast<std::int32_t>(reply.value()), *entries_);
        publish();
    });
}

void AccessibleFrontmostTracker::Listener::forget(const QString& application) {
    const auto found = applications_.find(application);
    if (found == applications_.end()) {
        return;
    }
    const bool wasFront = &found->second == front();
    applications_.erase(found);
    bus_.unwatchApplication(application);
    if (wasFront) {
        // The one before it may have lost its window meanwhile without a word.
        for (auto& [other, entry] : applications_) {
            if (entry.active && entry.checking == 0) {
                check(other, entry.root, entry.claim, false);
            }
        }
    }
    publish();
}

const AccessibleFrontmostTracker::Listener::Application* AccessibleFrontmostTracker::Listener::front() const {
    const Application* latest = nullptr;
    for (const auto& [application, entry] : applications_) {
        if (entry.active && (!latest || entry.claim > latest->claim)) {
            latest = &entry;
        }
    }
    return latest;
}

void AccessibleFrontmostTracker::Listener::publish() {
    // Until a newer claim is checked, or the latest one's process is known, the front is not
    // known either.
    std::optional<x11::AppIdentity> identity;
    if (const Application* latest = front()) {
        const bool contested =
            std::any_of(applications_.begin(), applications_.end(), [&](const auto& entry) {
                return entry.second.contending && entry.second.checking > latest->claim;
            });
        if (!contested) {
            identity = latest->identity;
        }
    }
    publish_(std::move(identity));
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
