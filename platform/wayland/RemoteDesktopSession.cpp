/*
 * Holds a keyboard session with the desktop portal and types through it. A start runs as a chain
 * of answers, readVersion, createSession, selectDevices and startSession, each step begun by the
 * one before; a failure ends it in fail or, when the portal is missing, in awaitPortal. Answers
 * carry the attempt_ they were asked under and are dropped once that has moved on. Owner changes
 * on the bus cut a session off and, through goOn, take a wanted one up again. Keys go through
 * notify, one blocking call at a time, with callLock_ ordering them and sessionLock_ guarding the
 * handle and the failures.
 */
#include "platform/wayland/RemoteDesktopSession.h"

#include "platform/wayland/PortalRequest.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace vantorel::wayland {
namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal's device type bit of a keyboard; persist mode 2: until the user revokes it.
constexpr std::uint32_t keyboardDevice = 1;
constexpr std::uint32_t persistUntilRevoked = 2;

// The first keys of a new session can vanish while the desktop sets its virtual keyboard up;
// a modifier pressed and released right away takes that loss, and the keys after it wait
// until the set-up is over (a scan typed at once lost its first character without it).
constexpr std::uint32_t shiftKeysym = 0xffe1;
constexpr std::chrono::milliseconds keyboardSetUp{150};

// Errors that stand for no answer at all: the call may have reached the portal before it
// went away, or may not.
bool neverAnswered(QDBusError::ErrorType type) {
    return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut ||
           type == QDBusError::Disconnected;
}

const char* stateName(RemoteDesktopSession::State state) {
    switch (state) {
    case RemoteDesktopSession::State::idle:
        return "idle";
    case RemoteDesktopSession::State::waiting:
        return "waiting for the desktop portal";
    case RemoteDesktopSession::State::asking:
        return "asking";
    case RemoteDesktopSession::State::started:
        return "started";
    case RemoteDesktopSession::State::refused:
        return "refused";
    case RemoteDesktopSession::State::ended:
        return "ended";
    case RemoteDesktopSession::State::unavailable:
        return "unavailable";
    }
    return "?";
}

// The handle is taken by reference, so it is read and copied under the lock; taken by value it
// would be copied before the lock is held.
QString sessionPath(std::mutex& lock, const QString& handle) {
    std::lock_guard guard(lock);
    return handle;
}

// Errors of a bus without the portal, or with one that does not answer (yet): not a desktop
// without one.
bool portalMissing(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return true;
    default:
        // A service that D-Bus failed to start: org.freedesktop.DBus.Error.Spawn.*
        return error.name().startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
    }
}

} // namespace

RemoteDesktopSession::RemoteDesktopSession(std::string busAddress, Logger logger,
                                           std::chrono::milliseconds portalGrace)
    : bus_(BusConnection::Bus::session, busAddress, "remote-desktop"), logger_(std::move(logger)) {
    graceTimer_ = std::make_unique<QTimer>();
    graceTimer_->setSingleShot(true);
    graceTimer_->setInterval(portalGrace);
    connect(graceTimer_.get(), &QTimer::timeout, this, [this] {
        // Only the state changes here: wanted_ and portalMissing_ stay as they are, so a portal
        // that comes after the grace still takes the start up.
        if (state() == State::waiting) {
            logger_.notice("remote desktop session: no desktop portal came; still watching for one");
            setState(State::unavailable);
        }
    });
    // A portal that goes away takes its sessions with it; one that comes is what a start or a
    // look made without it waits for.
    portalWatcher_ = std::make_unique<QDBusServiceWatcher>(PortalRequest::service, *bus_,
                                                           QDBusServiceWatcher::WatchForOwnerChange);
    connect(portalWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                onPortalOwnerChanged(oldOwner, newOwner);
            });
}

RemoteDesktopSession::~RemoteDesktopSession() {
    onState_ = nullptr;
    onToken_ = nullptr;
    close();
    portalWatcher_.reset();
    graceTimer_.reset();
}

void RemoteDesktopSession::start(const std::string& restoreToken) {
    // A start already under way or done is left alone, and its token too. While waiting, a new
    // start replaces the old one and its token.
    if (state() == State::asking || state() == State::started) {
        return;
    }
    restoreToken_ = restoreToken;
    resuming_ = false;
    begin();
}

void RemoteDesktopSession::begin() {
    ++attempt_;
    // Stays set until the session is started, fails or is closed; goOn reads it to choose between
    // starting again and just looking.
    wanted_ = true;
    {
        std::lock_guard guard(sessionLock_);
        sessionHandle_.clear();
        callFailed_ = false;
    }
    if (!bus_->isConnected()) {
        fail(State::unavailable, "no session bus");
        return;
    }
    setState(State::asking);
    readVersion([this] { createSession(); });
}

// Only reads the portal's properties, so nothing is asked of the user. attempt_ is not moved on
// here; a start or close that follows does that, and so drops this look's answer.
void RemoteDesktopSession::probe() {
    const State now = state();
    if ((now != State::idle && now != State::waiting && now != State::unavailable) || !bus_->isConnected()) {
        return;
    }
    readVersion([this] {
        // setState is silent when nothing changes, so a look that finds the state idle already
        // reports it to onState_ directly.
        if (state() != State::idle) {
            setState(State::idle);
        } else if (onState_) {
            onState_(state());
        }
    });
}

void RemoteDesktopSession::close() {
    ++attempt_;
    wanted_ = false;
    resuming_ = false;
    QString handle;
    {
        std::lock_guard guard(sessionLock_);
        // Taken out under the lock, so notify finds no handle from here on, while the bus calls
        // below run without the lock.
        handle.swap(sessionHandle_);
    }
    if (!handle.isEmpty() && bus_->isConnected()) {
        bus_->disconnect(PortalRequest::service, handle, sessionInterface, QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed(QDBusMessage)));
        bus_->call(QDBusMessage::createMethodCall(PortalRequest::service, handle, sessionInterface,
                                                  QStringLiteral("Close")),
                   QDBus::NoBlock);
    }
    if (state() == State::asking || state() == State::started || state() == State::waiting) {
        setState(State::idle);
    }
}

void RemoteDesktopSession::setState(State state) {
    if (state_.exchange(state, std::memory_order_acq_rel) == state) {
        return;
    }
    logger_.notice(std::string("remote desktop session: ") + stateName(state));
    if (onState_) {
        onState_(state);
    }
}

void RemoteDesktopSession::fail(State state, const std::string& why) {
    logger_.notice("remote desktop session: " + why);
    {
        std::lock_guard guard(sessionLock_);
        sessionHandle_.clear();
    }
    // All of this comes before setState: its callback may call start() at once, and clearing
    // wanted_ after that would undo the new start.
    ++attempt_;
    wanted_ = false;
    resuming_ = false;
    setState(state);
}

// Unlike fail, keeps wanted_ and resuming_, so goOn can take the start up when the portal comes.
// attempt_ moves on, so answers to the old attempt are dropped.
void RemoteDesktopSession::awaitPortal(const std::string& why) {
    {
        std::lock_guard guard(sessionLock_);
        sessionHandle_.clear();
    }
    ++attempt_;
    // The grace runs from the first miss; further misses don't start it anew, or a portal that
    // keeps failing would put `unavailable` off for good.
    if (!portalMissing_) {
        portalMissing_ = true;
        graceTimer_->start();
        logger_.notice("remote desktop session: " + why + "; waiting for it");
    }
    // Past the grace a missing portal reads as none; its coming still takes the start up.
    setState(graceTimer_->isActive() ? State::waiting : State::unavailable);
}

// A portal that leaves has an old owner and no new one, a portal that comes the reverse. When one
// replaces another, both are set and both halves run, so a session with a kept grant is put to
// waiting and begun again in one go.
void RemoteDesktopSession::onPortalOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    if (!oldOwner.isEmpty()) {
        const State was = state();
        const bool kept = keepsGrants() && !restoreToken_.empty();
        if (was == State::started && !kept) {
            fail(State::ended, "the desktop portal went away");
        } else if (was == State::started || was == State::asking || was == State::idle ||
                   was == State::waiting) {
            // Its sessions went with it; a grant it keeps outlives it.
            resuming_ = resuming_ || was == State::started;
            // A started session had cleared wanted_, so it is set again here; an idle one leaves
            // it clear and is merely looked at when a portal comes.
            wanted_ = wanted_ || was == State::started;
            awaitPortal("the desktop portal went away");
        }
    }
    if (newOwner.isEmpty()) {
        return;
    }
    ++arrivals_;
    if (!portalMissing_ && state() != State::unavailable) {
        return;
    }
    portalMissing_ = false;
    graceTimer_->stop();
    logger_.info("remote desktop session: the desktop portal is on the bus");
    goOn();
}

void RemoteDesktopSession::goOn() {
    if (wanted_) {
        begin();
    } else {
        probe();
    }
}

// `then` runs only when the portal has answered and may have a keyboard; otherwise the state has
// been changed, goOn called, or the answer dropped as stale. GetAll brings the version and the
// device types in one call.
void RemoteDesktopSession::readVersion(std::function<void()> then) {
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
    message << remoteDesktopInterface;
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, attempt = attempt_, arrivals = arrivals_,
             then = std::move(then)](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (attempt != attempt_) {
                    return;
                }
                const QDBusPendingReply<QVariantMap> reply = *done;
                if (reply.isError() && portalMissing(reply.error())) {
                    // The owner change may have returned early, as nothing was noted missing by
                    // then; awaitPortal would now wait for an arrival that is already past.
                    if (arrivals != arrivals_) {
                        // It came while this look was on the way.
                        goOn();
                        return;
                    }
                    awaitPortal("no desktop portal answers (" + reply.error().message().toStdString() + ")");
                    return;
                }
                if (reply.isError()) {
                    fail(State::unavailable,
                         "no remote desktop portal: " + reply.error().message().toStdString());
                    return;
                }
                const QVariantMap properties = reply.value();
                version_.store(properties.value(QStringLiteral("version")).toUInt(),
                               std::memory_order_release);
                const QVariant devices = properties.value(QStringLiteral("AvailableDeviceTypes"));
                // The bit is tested, not the value: 3 has bit 1 and passes, 2 does not. A portal
                // without this property isn't turned away; startSession checks what was granted.
                if (devices.isValid() && (devices.toUInt() & keyboardDevice) == 0) {
                    fail(State::unavailable, "the remote desktop portal offers no keyboard");
                    return;
                }
                portalMissing_ = false;
                graceTimer_->stop();
                then();
            });
}

QString RemoteDesktopSession::nextToken() {
    // Tokens name paths on the portal that other portal clients of this connection share.
    return QStringLiteral("vantorel_remote_desktop%1").arg(++tokenCounter_);
}

// A refused call is only logged here. The attempt is ended by onResponse, which PortalRequest
// calls with `failed` after it.
void RemoteDesktopSession::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                   std::function<void(std::uint32_t, const QVariantMap&)> onResponse) {
    PortalRequest::send(
        *bus_, remoteDesktopInterface, method, nextToken(), std::move(arguments), std::move(options),
        std::move(onResponse),
        [this, method](const QString& error) {
            logger_.notice("remote desktop portal: " + method.toStdString() +
                           " failed: " + error.toStdString());
        },
        this);
}

void RemoteDesktopSession::createSession() {
    QVariantMap options;
    // The session's token and the request's come from the same counter: on a fresh one the session
    // gets 1 and the request below 2, so their paths differ.
    options.insert(QStringLiteral("session_handle_token"), nextToken());
    request(QStringLiteral("CreateSession"), {}, options,
            [this, attempt = attempt_](std::uint32_t code, const QVariantMap& results) {
                if (attempt != attempt_) {
                    return;
                }
                const QString handle =
                    PortalRequest::pathText(results.value(QStringLiteral("session_handle")));
                if (code != PortalRequest::success || handle.isEmpty()) {
                    fail(refusal(), "the portal made no session (" + std::to_string(code) + ")");
                    return;
                }
                {
                    std::lock_guard guard(sessionLock_);
                    sessionHandle_ = handle;
                }
                bus_->connect(PortalRequest::service, handle, sessionInterface, QStringLiteral("Closed"),
                              this, SLOT(onSessionClosed(QDBusMessage)));
                selectDevices();
            });
}

void RemoteDesktopSession::selectDevices() {
    QVariantMap options;
    options.insert(QStringLiteral("types"), QVariant::fromValue(keyboardDevice));
    if (keepsGrants()) {
        options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(persistUntilRevoked));
        if (!restoreToken_.empty()) {
            options.insert(QStringLiteral("restore_token"), QString::fromStdString(restoreToken_));
        }
    }
    const QString handle = sessionPath(sessionLock_, sessionHandle_);
    request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(handle))}, options,
            [this, attempt = attempt_](std::uint32_t code, const QVariantMap&) {
                if (attempt != attempt_) {
                    return;
                }
                if (code != PortalRequest::success) {
                    fail(refusal(), "the portal refused the keyboard (" + std::to_string(code) + ")");
                    return;
                }
                startSession();
            });
}

void RemoteDesktopSession::startSession() {
    const QString handle = sessionPath(sessionLock_, sessionHandle_);
    request(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(handle)), QString()}, {},
            [this, attempt = attempt_](std::uint32_t code, const QVariantMap& results) {
                if (attempt != attempt_) {
                    return;
                }
                if (code != PortalRequest::success) {
                    fail(refusal(), code == PortalRequest::cancelled
                                        ? std::string("the user said no")
                                        : "the desktop refused (" + std::to_string(code) + ")");
                    return;
                }
                const std::uint32_t devices = results.value(QStringLiteral("devices")).toUInt();
                if ((devices & keyboardDevice) == 0) {
                    fail(refusal(), "the desktop granted no keyboard");
                    return;
                }
                // Without a new token in the answer this is an invalid QVariant, whose text is
                // empty; the used token is then forgotten, and onToken_ hears the empty string.
                const QVariant token = results.value(QStringLiteral("restore_token"));
                if (keepsGrants()) {
                    // Each token is good for one start: a portal restart takes the new one.
                    restoreToken_ = token.toString().toStdString();
                    if (onToken_) {
                        onToken_(restoreToken_);
                    }
                }
                wanted_ = false;
                resuming_ = false;
                // Taken by the desktop's virtual keyboard as it sets itself up, not by an app.
                keysym(shiftKeysym, true);
                keysym(shiftKeysym, false);
                {
                    // The deadline is set before `started` is announced, so a key sent from the
                    // callback already waits for it.
                    std::lock_guard guard(sessionLock_);
                    keysFrom_ = std::chrono::steady_clock::now() + keyboardSetUp;
                }
                setState(State::started);
            });
}

void RemoteDesktopSession::onSessionClosed(const QDBusMessage& message) {
    // A signal from an earlier session can still arrive; its path isn't the current one, and it
    // must not end the new session.
    if (message.path() != sessionPath(sessionLock_, sessionHandle_)) {
        return;
    }
    bus_->disconnect(PortalRequest::service, message.path(), sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    fail(State::ended, "the desktop ended the session");
}

bool RemoteDesktopSession::keysym(std::uint32_t value, bool pressed) {
    return notify(QStringLiteral("NotifyKeyboardKeysym"), value, pressed);
}

bool RemoteDesktopSession::keycode(std::uint32_t evdevCode, bool pressed) {
    return notify(QStringLiteral("NotifyKeyboardKeycode"), evdevCode, pressed);
}

// callLock_ is held from start to answer, so keys reach the portal in order, and acceptedThrough
// waits for the one under way. sessionLock_ is let go for the sleep and the wait, so close, flush
// and sent aren't held up. Take callLock_ first wherever both are needed; the other order can
// deadlock. False means that this or an earlier key failed, or that no session is open.
bool RemoteDesktopSession::notify(const QString& method, std::uint32_t value, bool pressed) {
    std::lock_guard oneAtATime(callLock_);
    std::unique_lock guard(sessionLock_);
    // With 150 ms set, a key sent 40 ms in sleeps for the other 110.
    if (const std::chrono::steady_clock::time_point from = keysFrom_; std::chrono::steady_clock::now() < from) {
        guard.unlock();
        std::this_thread::sleep_until(from);
        guard.lock();
    }
    // Looked at after the sleep, in which the session may have closed. After one failed key
    // nothing more is sent, or the text would go on past a gap.
    if (sessionHandle_.isEmpty() || callFailed_) {
        return false;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::objectPath,
                                                          remoteDesktopInterface, method);
    // D-Bus matches argument types exactly: the portal takes the key as a signed int and the
    // pressed state as an unsigned one, 1 or 0.
    message << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariantMap()
            << static_cast<int>(value) << static_cast<uint>(pressed ? 1 : 0);
    // Numbered under both locks, so numbers follow the order of sending, which acceptedThrough
    // builds on.
    const std::uint64_t number = ++sent_;
    guard.unlock();
    // A portal that goes away answers nothing: its connection's end, or the time-out, ends
    // the wait.
    QDBusPendingCall call = bus_->asyncCall(message, static_cast<int>(keyCallTimeout.count()));
    call.waitForFinished();
    guard.lock();
    noteAnswer(number, call);
    return !callFailed_ && !sessionHandle_.isEmpty();
}

// Nothing is held back, as notify waits for each answer; this just tells whether the session still
// stands.
bool RemoteDesktopSession::flush() {
    std::lock_guard guard(sessionLock_);
    return !callFailed_ && !sessionHandle_.isEmpty();
}

// Counts a key as soon as its number is given, before it is answered; a value taken here can serve
// as the mark for acceptedThrough.
std::uint64_t RemoteDesktopSession::sent() const {
    std::lock_guard guard(sessionLock_);
    return sent_;
}

RemoteDesktopSession::Acceptance RemoteDesktopSession::acceptedThrough(std::uint64_t mark) {
    // The call on the way, if any, counts once answered.
    std::lock_guard oneAtATime(callLock_);
    std::lock_guard guard(sessionLock_);
    // failed_ rises by number, as keys are noted one at a time, so a binary search finds the first
    // failure after the mark. With mark 10 and a failure at 13, the answer is 12; a failure at 10
    // or before is passed over. With none after the mark, the answer is the last key sent.
    const auto firstFailed = std::upper_bound(failed_.begin(), failed_.end(), mark,
                                              [](std::uint64_t value, const FailedCall& call) {
                                                  return value < call.number;
                                              });
    if (firstFailed == failed_.end()) {
        return {sent_, false};
    }
    return {firstFailed->number - 1, firstFailed->unanswered};
}

// Called with sessionLock_ held, which guards failed_ and callFailed_. An error is logged only
// when callFailed_ was still clear; it then stays set until begin clears it.
void RemoteDesktopSession::noteAnswer(std::uint64_t number, const QDBusPendingCall& call) {
    if (!call.isError()) {
        return;
    }
    const bool unanswered = neverAnswered(call.error().type());
    failed_.push_back({number, unanswered});
    if (!callFailed_) {
        logger_.error(std::string(unanswered ? "remote desktop portal never answered a key: "
                                             : "remote desktop portal refused a key: ") +
                      call.error().message().toStdString());
    }
    callFailed_ = true;
}

} // namespace vantorel::wayland
