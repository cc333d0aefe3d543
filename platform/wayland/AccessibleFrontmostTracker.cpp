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
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vantorel::wayland {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int pidTimeoutMs = static_cast<int>(AccessibleFrontmostTracker::pidTimeout.count());
// A busy application answers late; a hung one must not hold the front undecided for long.
constexpr milliseconds windowTimeout = AccessibleFrontmostTracker::windowTimeout;
// A toolkit may tell of an activation a few milliseconds before its window says it is active.
constexpr milliseconds activationRetry{150};
// A toolkit tells nothing of what happens before it has learnt who listens, which it asks the
// registry only once it joined: a window that turns active meanwhile is never told of. So a
// joining app whose window shows but is not active yet is asked again, after 150, 300 and 600 ms.
constexpr int joinRetries = 3;
// How long the claims of an application that let a check time out leave the front as it is
// while they are asked about; doubled while it keeps doing so.
constexpr milliseconds firstSilence{10000};
constexpr milliseconds longestSilence{160000};
// A check that ran out of time still hears the answer that comes within this time after; one
// that still tells an active window, with nothing claimed since, names the app.
constexpr milliseconds lateAnswerTime = firstSilence;

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString applicationRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

// Bits of AT-SPI's state set. Only a window is ever active.
constexpr uint activeState = 1;
constexpr uint showingState = 25;

bool hasState(const QList<uint>& states, uint bit) {
    const auto word = static_cast<qsizetype>(bit / 32);
    return word < states.size() && (states[word] & (1u << (bit % 32))) != 0;
}

int msLeft(Clock::time_point deadline) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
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
    using Publish = std::function<void(std::optional<x11::AppIdentity>, bool deciding)>;

    Listener(std::string sessionAddress, std::shared_ptr<x11::DesktopEntries> entries, Logger logger,
             std::optional<std::int32_t> xProcess, Publish publishFront)
        : entries_(std::move(entries)), logger_(logger), xProcess_(xProcess),
          publish_(std::move(publishFront)),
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
                .applicationGone =
                    [this](const QString& application) {
                        xApplications_.erase(application);
                        forget(application);
                    },
                .disconnected =
                    [this] {
                        ++connection_;
                        applications_.clear();
                        silenced_.clear();
                        xApplications_.clear();
                        publish();
                    },
                .listening = [this] { checkAll(); },
                .applicationAdded =
                    [this](const QString& application, const QString& path) {
                        Claim joined{++sequence_, Claim::Kind::standing};
                        joined.retries = joinRetries;
                        check(application, path, joined);
                    }}) {}
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void start() { bus_.start(); }
    void stop() { bus_.stop(); }
    bool listening() const { return bus_.listening(); }

  private:
    struct Claim {
        // standing: what the registry lists (at the start, or an application joining); gained
        // and lost: an event.
        enum class Kind { standing, gained, lost };

        quint64 number = 0;
        Kind kind = Kind::standing;
        // The answer is due by then.
        Clock::time_point deadline = Clock::now() + windowTimeout;
        // How often a window that shows but is not active yet is asked again, and after how
        // long (doubled each time).
        int retries = 0;
        milliseconds retryAfter = activationRetry;
        // Asked without holding the front undecided meanwhile.
        bool quiet = false;
    };
    // What the windows of a claimant answered.
    struct Probe {
        int pending = 0;
        bool active = false;  // one shows and is active
        bool showing = false; // one shows
        bool timedOut = false;
        bool overdue = false; // its claim's time ran out before every answer came
    };
    struct Application {
        QString root = applicationRoot;
        // Whether it showed an active window when last asked, and the claim that asked.
        bool active = false;
        quint64 claim = 0;
        // The claim of the check in flight (0: none); a contending one, from an event, leaves
        // the front unknown until it is answered.
        quint64 checking = 0;
        bool contending = false;
        bool quiet = false; // the check in flight leaves the front as it is
        bool identityAsked = false;
        bool identityPending = false;
        std::optional<x11::AppIdentity> identity; // none while its process is asked for, or unknown
    };
    // An application that let a check time out: a hung one would otherwise hold the front
    // undecided with every claim it sends.
    struct Silence {
        Clock::time_point until;
        milliseconds period{0};
        bool claimedMeanwhile = false;
        quint64 claim = 0;  // the claim it let time out
        quint64 asking = 0; // a claim of it asked about meanwhile, one at a time
    };

    void claimed(const QString& application, bool gained);
    void checkAll();
    void check(const QString& application, const QString& root, Claim claim);
    void checked(const QString& application, const Claim& claim, const Probe& probe);
    void answeredLate(const QString& application, const QString& root, const Claim& claim,
                      const Probe& probe);
    void silence(const QString& application, quint64 claim);
    void endSilence(const QString& application, Clock::time_point until);
    void askIdentity(const QString& application);
    void forget(const QString& application);
    const Application* front() const;
    void publish();

    std::shared_ptr<x11::DesktopEntries> entries_;
    Logger logger_;
    std::optional<std::int32_t> xProcess_;
    Publish publish_;
    // By unique bus name: the applications that showed an active window, and those being asked.
    std::map<QString, Application> applications_;
    std::map<QString, Silence> silenced_;
    // The bus names of xProcess_'s toolkit: its claims are not checked.
    std::set<QString> xApplications_;
    quint64 sequence_ = 0;   // the order in which claims came
    quint64 connection_ = 0; // counts the bus's disconnections: older timers are stale
    AccessibilityBus bus_;   // last: its handlers use the members above until it stops
};

void AccessibleFrontmostTracker::Listener::claimed(const QString& application, bool gained) {
    if (!bus_.connected() || application.isEmpty() || xApplications_.count(application) != 0) {
        return;
    }
    if (const auto silent = silenced_.find(application);
        silent != silenced_.end() && Clock::now() < silent->second.until) {
        silent->second.claimedMeanwhile = true;
        // The front may be coming back to it: it is asked at once, but a hung app must not
        // hold the front undecided, nor pile up questions.
        if (gained && silent->second.asking == 0) {
            Claim again{++sequence_, Claim::Kind::gained};
            again.retries = 1;
            again.quiet = true;
            silent->second.asking = again.number;
            check(application, applicationRoot, again);
        }
        return;
    }
    const auto known = applications_.find(application);
    const bool idle = known != applications_.end() && known->second.checking == 0;
    const bool inFront = known != applications_.end() && &known->second == front();
    if (gained && idle && inFront) {
        return;
    }
    if (!gained && !inFront) {
        // Another app's window going inactive takes nothing from the one in front (and would
        // cut its typing short if it hid it): only its own standing is asked about again.
        if (idle) {
            check(application, known->second.root, {known->second.claim, Claim::Kind::standing});
        }
        if (known == applications_.end() || idle) {
            return;
        }
    }
    Claim claim{++sequence_, gained ? Claim::Kind::gained : Claim::Kind::lost};
    claim.retries = gained ? 1 : 0;
    check(application, known != applications_.end() ? known->second.root : applicationRoot, claim);
}

void AccessibleFrontmostTracker::Listener::checkAll() {
    // What came to the front before we listened sent its events to nobody.
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), applicationRoot,
                                       accessibleInterface, QStringLiteral("GetChildren"));
    bus_.call(message, static_cast<int>(windowTimeout.count()), [this](QDBusPendingCallWatcher& finished) {
        const std::optional<QVariant> applications = firstValue(finished);
        if (!applications) {
            logger_.info("the accessibility registry did not list its applications: " +
                         finished.error().message().toStdString());
            return;
        }
        for (const auto& [application, root] : objectReferences(*applications)) {
            check(application, root, {++sequence_, Claim::Kind::standing});
        }
    });
}

void AccessibleFrontmostTracker::Listener::check(const QString& application, const QString& root,
                                                 Claim claim) {
    if (!bus_.connected() || application.isEmpty() || root.isEmpty()) {
        return;
    }
    Application& entry = applications_[application];
    entry.root = root;
    entry.contending =
        !claim.quiet && (claim.kind != Claim::Kind::standing || (entry.checking != 0 && entry.contending));
    entry.quiet = claim.quiet;
    entry.checking = claim.number;
    bus_.watchApplication(application);
    publish();

    // The application's top-level objects are its windows, whatever role they tell (Qt calls a
    // plain widget's window a filler): each is asked whether it shows and is active, all
    // within the claim's time.
    auto probe = std::make_shared<Probe>();
    const auto done = [this, application, root, claim, probe] {
        if (--probe->pending == 0) {
            if (const auto silent = silenced_.find(application);
                silent != silenced_.end() && silent->second.asking == claim.number) {
                silent->second.asking = 0;
            }
            if (probe->overdue) {
                answeredLate(application, root, claim, *probe);
            } else {
                checked(application, claim, *probe);
            }
        }
    };
    // The claim is decided when its time runs out; the answers may still come later.
    const Clock::time_point lastAnswer = claim.deadline + lateAnswerTime;
    QTimer::singleShot(std::max(0, msLeft(claim.deadline)), &bus_,
                       [this, application, claim, probe, connection = connection_] {
                           if (connection != connection_ || probe->pending == 0 || probe->overdue) {
                               return;
                           }
                           probe->overdue = true;
                           Probe timedOut = *probe;
                           timedOut.timedOut = true;
                           checked(application, claim, timedOut);
                       });
    const QDBusMessage children =
        QDBusMessage::createMethodCall(application, root, accessibleInterface, QStringLiteral("GetChildren"));
    ++probe->pending;
    bus_.call(children, std::max(1, msLeft(lastAnswer)),
              [this, application, lastAnswer, probe, done](QDBusPendingCallWatcher& finished) {
                  if (const std::optional<QVariant> windows = firstValue(finished)) {
                      for (const auto& [service, path] : objectReferences(*windows)) {
                          // A window of another process is none of this one's.
                          if (service != application) {
                              continue;
                          }
                          const int left = msLeft(lastAnswer);
                          if (left <= 0) {
                              break;
                          }
                          ++probe->pending;
                          const QDBusMessage state = QDBusMessage::createMethodCall(
                              service, path, accessibleInterface, QStringLiteral("GetState"));
                          bus_.call(state, left, [probe, done](QDBusPendingCallWatcher& got) {
                              QList<uint> states;
                              if (const std::optional<QVariant> value = firstValue(got);
                                  value && value->canConvert<QDBusArgument>()) {
                                  value->value<QDBusArgument>() >> states;
                              }
                              const bool showing = hasState(states, showingState);
                              probe->showing = probe->showing || showing;
                              probe->active = probe->active || (showing && hasState(states, activeState));
                              done();
                          });
                      }
                  }
                  done();
              });
}

void AccessibleFrontmostTracker::Listener::checked(const QString& application, const Claim& claim,
                                                   const Probe& probe) {
    const auto found = applications_.find(application);
    if (probe.timedOut) {
        if (found != applications_.end() && found->second.checking == 0 &&
            found->second.claim > claim.number) {
            return; // it answered a later claim in time
        }
        // Even for a claim it has since made again: it has not answered for the whole time.
        if (const auto silent = silenced_.find(application);
            silent != silenced_.end() && Clock::now() < silent->second.until) {
            forget(application);
        } else {
            silence(application, claim.number);
        }
        return;
    }
    if (found == applications_.end() || found->second.checking != claim.number) {
        return; // a later claim is being checked
    }
    Application& entry = found->second;
    if (!probe.active && probe.showing && claim.retries > 0 &&
        msLeft(claim.deadline) > claim.retryAfter.count()) {
        // Told of before its window says so, or joined just before it turns active; a state
        // change would be a claim of its own.
        Claim again = claim;
        --again.retries;
        again.retryAfter = claim.retryAfter * 2;
        // A joining app that turns active without a word is waited for without holding the
        // front undecided.
        again.quiet = claim.quiet || claim.kind == Claim::Kind::standing;
        QTimer::singleShot(claim.retryAfter, &bus_, [this, application, again] {
            if (const auto still = applications_.find(application);
                still != applications_.end() && still->second.checking == again.number) {
                check(application, still->second.root, again);
            }
        });
        return;
    }
    entry.checking = 0;
    entry.contending = false;
    entry.quiet = false;
    silenced_.erase(application);
    if (!probe.active) {
        forget(application);
        return;
    }
    entry.active = true;
    entry.claim = claim.number;
    if (!entry.identityAsked) {
        askIdentity(application);
    }
    publish();
}

void AccessibleFrontmostTracker::Listener::answeredLate(const QString& application, const QString& root,
                                                        const Claim& claim, const Probe& probe) {
    // A busy app that still tells an active window takes its place by its claim, as if it had
    // answered in time: in front, unless an app whose claim came after it is there now (then
    // behind it, and in front once that one leaves). A claim since that did not hold (a window
    // that came and went during the switch) takes nothing from it.
    if (!probe.active || !bus_.connected() || xApplications_.count(application) != 0) {
        return;
    }
    if (const auto known = applications_.find(application); known != applications_.end()) {
        return; // checked again meanwhile
    }
    silenced_.erase(application);
    logger_.info("an application on the accessibility bus told late that its window is active");
    Application& entry = applications_[application];
    entry.root = root;
    entry.active = true;
    entry.claim = claim.number;
    bus_.watchApplication(application);
    askIdentity(application);
    publish();
}

void AccessibleFrontmostTracker::Listener::silence(const QString& application, quint64 claim) {
    Silence& silent = silenced_[application];
    silent.period = silent.period.count() == 0 ? firstSilence : std::min(silent.period * 2, longestSilence);
    silent.until = Clock::now() + silent.period;
    silent.claimedMeanwhile = false;
    silent.claim = claim;
    logger_.info("an application on the accessibility bus did not tell within " +
                 std::to_string(windowTimeout.count()) + " ms whether its window is in front; for " +
                 std::to_string(silent.period.count() / 1000) +
                 " s its claims leave the front as it is until it answers");
    QTimer::singleShot(silent.period, &bus_,
                       [this, application, until = silent.until] { endSilence(application, until); });
    forget(application);
}

void AccessibleFrontmostTracker::Listener::endSilence(const QString& application, Clock::time_point until) {
    const auto silent = silenced_.find(application);
    if (silent == silenced_.end() || silent->second.until != until) {
        return;
    }
    // Its period doubles if it keeps silent.
    if (!silent->second.claimedMeanwhile) {
        // It may have been busy only that once: its last claim holds if its window says so and
        // no app claimed the front since; it takes the front from none that did.
        check(application, applicationRoot, {silent->second.claim, Claim::Kind::standing});
        return;
    }
    // What it claimed meanwhile may still hold.
    silent->second.claimedMeanwhile = false;
    Claim meanwhile{++sequence_, Claim::Kind::gained};
    meanwhile.retries = 1;
    check(application, applicationRoot, meanwhile);
}

void AccessibleFrontmostTracker::Listener::askIdentity(const QString& application) {
    applications_[application].identityAsked = true;
    applications_[application].identityPending = true;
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
        known->second.identityPending = false;
        const QDBusPendingReply<uint> reply = finished;
        if (reply.isError()) {
            logger_.info("the process of an accessible application is not known: " +
                         reply.error().message().toStdString());
            publish();
            return;
        }
        const auto pid = static_cast<std::int32_t>(reply.value());
        if (pid == xProcess_) {
            xApplications_.insert(application);
            forget(application);
            return;
        }
        known->second.identity = ProcessAppIdentity::identify(pid, *entries_);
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
                check(other, entry.root, {entry.claim, Claim::Kind::standing});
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
    // known either; with no front at all, any check may name one.
    const Application* latest = front();
    const quint64 latestClaim = latest ? latest->claim : 0;
    const auto newerCheck = [&](bool contendingOnly) {
        return std::any_of(applications_.begin(), applications_.end(), [&](const auto& entry) {
            return entry.second.checking > latestClaim && !entry.second.quiet &&
                   (entry.second.contending || !contendingOnly);
        });
    };
    std::optional<x11::AppIdentity> identity;
    if (latest && !newerCheck(true)) {
        identity = latest->identity;
    }
    const bool deciding = !identity && (newerCheck(latest != nullptr) || (latest && latest->identityPending));
    publish_(std::move(identity), deciding);
}

AccessibleFrontmostTracker::AccessibleFrontmostTracker(std::string sessionBusAddress,
                                                       std::shared_ptr<x11::DesktopEntries> entries,
                                                       Logger logger, std::optional<std::int32_t> xProcess)
    : entries_(std::move(entries)),
      listener_(std::make_unique<Listener>(std::move(sessionBusAddress), entries_, std::move(logger),
                                           xProcess,
                                           [this](std::optional<x11::AppIdentity> identity, bool deciding) {
                                               setFrontmost(std::move(identity), deciding);
                                           })) {}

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

void AccessibleFrontmostTracker::setFrontmost(std::optional<x11::AppIdentity> identity, bool deciding) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (identity == frontmost_ && deciding == deciding_) {
        return;
    }
    changedAt_ = std::chrono::steady_clock::now();
    if (identity && identity != frontmost_) {
        namedAt_ = changedAt_;
    }
    frontmost_ = std::move(identity);
    deciding_ = deciding;
}

bool AccessibleFrontmostTracker::deciding() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return deciding_;
}

std::chrono::steady_clock::time_point AccessibleFrontmostTracker::lastChange() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return changedAt_;
}

std::chrono::steady_clock::time_point AccessibleFrontmostTracker::lastNamed() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return namedAt_;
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
