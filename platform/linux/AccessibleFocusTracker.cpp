/*
 * Keeps one focus entry per application and boils them down to a single atomic flag that other
 * threads can read. A focus event from the bus updates the entry and asks the object for its role;
 * the reply sets the entry's password mark and publish() recomputes the flag. Entries go when the
 * focus is lost, a window is deactivated, the application leaves or the bus is dropped. All of
 * this runs on the event loop's thread, so the map needs no lock.
 */
#include "platform/linux/AccessibleFocusTracker.h"

#include "platform/linux/AccessibilityBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>

#include <algorithm>
#include <map>
#include <utility>

namespace vantorel {
namespace {

// A hung application must not hold a focus change undecided for long.
constexpr int roleTimeoutMs = 1000;

} // namespace

class AccessibleFocusTracker::Listener final {
  public:
    Listener(std::atomic<bool>& passwordFocused, std::string sessionAddress, Logger logger)
        : passwordFocused_(passwordFocused),
          bus_(std::move(sessionAddress), std::move(logger), "the keyboard focus",
               "password fields are recognised only when they grab the keyboard",
               {.focused = [this](const QString& application, const QString& path,
                                  bool on) { onFocused(application, path, on); },
                .active =
                    [this](const QString& application, bool on) {
                        // Only deactivation matters here: an activated window says nothing about
                        // which object has the focus, so the entry waits for a focus event.
                        if (!on) {
                            forget(application);
                        }
                    },
                .applicationGone = [this](const QString& application) { forget(application); },
                .disconnected =
                    [this] {
                        // Cleared directly, without unwatching each application, because the bus
                        // drops its watcher together with the connection.
                        focus_.clear();
                        publish();
                    },
                .listening = nullptr,
                .applicationAdded = nullptr}) {}
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void start() { bus_.start(); }
    void stop() { bus_.stop(); }
    bool listening() const { return bus_.listening(); }

  private:
    // What one application has focused. Until the role of a new focus is known the previous
    // answer stands: a guess of "password" would break off a template's Tab between plain fields.
    struct Focus {
        QString path;
        bool password = false;
        // Number of the role request that may still answer for this entry; a reply with another
        // number is out of date.
        quint64 generation = 0;
    };

    void onFocused(const QString& application, const QString& path, bool on);
    void focusGained(const QString& application, const QString& path);
    void forget(const QString& application);
    void publish();

    std::atomic<bool>& passwordFocused_;
    std::map<QString, Focus> focus_; // by the application's unique bus name
    quint64 generation_ = 0;
    AccessibilityBus bus_; // last: its handlers use the members above until it stops
};

void AccessibleFocusTracker::Listener::onFocused(const QString& application, const QString& path, bool on) {
    if (on) {
        focusGained(application, path);
        return;
    }
    const auto found = focus_.find(application);
    // The loss counts only for the path on record. If focus moves from A to B and B's gain arrives
    // first, the entry already holds B, and A's late loss must not erase it.
    if (found != focus_.end() && found->second.path == path) {
        forget(application);
    }
}

void AccessibleFocusTracker::Listener::focusGained(const QString& application, const QString& path) {
    if (!bus_.connected() || application.isEmpty()) {
        return;
    }
    const auto found = focus_.find(application);
    if (found != focus_.end() && found->second.path == path) {
        return; // the same focus, told through the other event
    }
    // Taken from a counter that is never reset, so an entry that was erased and created again
    // cannot match an old reply. If A was asked as 1 and B as 2, the answer for 1 finds 2 in the
    // entry and is dropped.
    const quint64 generation = ++generation_;
    // Reuses an existing entry, so its password mark survives until the new role is known; a new
    // entry starts at false.
    Focus& entry = focus_[application];
    entry.path = path;
    entry.generation = generation;
    bus_.watchApplication(application);

    const QDBusMessage message = QDBusMessage::createMethodCall(
        application, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    bus_.call(message, roleTimeoutMs, [this, application, generation](QDBusPendingCallWatcher& finished) {
        // Looked up again by name, since the entry may have been erased while the call was
        // pending.
        const auto focus = focus_.find(application);
        if (focus == focus_.end() || focus->second.generation != generation) {
            return;
        }
        // An object that cannot tell its role is gone or hung; neither takes keys.
        const QDBusPendingReply<uint> reply = finished;
        focus->second.password = !reply.isError() && reply.value() == passwordTextRole;
        publish();
    });
}

// An application without an entry returns early, so repeated loss, deactivation and departure
// events for the same one are harmless.
void AccessibleFocusTracker::Listener::forget(const QString& application) {
    if (focus_.erase(application) == 0) {
        return;
    }
    bus_.unwatchApplication(application);
    publish();
}

void AccessibleFocusTracker::Listener::publish() {
    // One marked entry is enough: with two applications on record, the flag turns false only when
    // neither has a password field focused.
    const bool password =
        std::any_of(focus_.begin(), focus_.end(), [](const auto& entry) { return entry.second.password; });
    passwordFocused_.store(password, std::memory_order_release);
}

AccessibleFocusTracker::AccessibleFocusTracker(std::string sessionBusAddress, Logger logger)
    : listener_(
          std::make_unique<Listener>(passwordFocused_, std::move(sessionBusAddress), std::move(logger))) {}

// Defined here because destroying the unique_ptr needs the complete Listener, which the header
// only declares. The listener stops in its own destructor, while the flag it writes still exists.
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
