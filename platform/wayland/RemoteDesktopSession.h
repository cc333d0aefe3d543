#pragma once

#include "platform/linux/BusConnection.h"

#include "core/base/Log.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QDBusServiceWatcher;
class QTimer;

namespace vantorel::wayland {

// The desktop portal's remote-desktop session with the keyboard: the way keys reach other apps
// on a Wayland desktop. The desktop asks the user (its own dialog) when the session starts; a
// portal of interface version 2 can keep that grant, and hands out a restore token that lets
// the next start skip the dialog. The session lasts as long as this object and the bus
// connection, unless the desktop ends it (the user revokes it), which the state shows.
//
// At login the portal often comes after the app: a start or a look made while it is not on the
// bus waits for it and goes on when it comes. A portal that restarts under a started session
// with a kept grant gets the session started again with the newest restore token; only a
// refusal of that ends it.
//
// Key calls go one at a time, each answer awaited before the next call: the portal handles
// each call on a thread of its own, so calls on the way together reach the desktop in any
// order (a release before its press leaves the key down).
//
// start() and the state's observers belong to the GUI thread; the key calls may come from any
// thread (the output run's).
class RemoteDesktopSession final : public QObject {
    Q_OBJECT

  public:
    enum class State {
        // Never asked in this run.
        idle,
        // No portal on the bus (yet, or since it went away): what was asked goes on when it
        // comes. After the grace without one, `unavailable`, still watching for it.
        waiting,
        // The portal is asked; the desktop may be showing its dialog.
        asking,
        // Keys reach the desktop.
        started,
        // The desktop or the user said no, or closed the dialog.
        refused,
        // The session ran and the desktop ended it.
        ended,
        // No portal with a remote-desktop keyboard on this bus.
        unavailable,
    };

    // How long a key call waits for the portal's answer before it counts as never answered.
    static constexpr std::chrono::milliseconds keyCallTimeout = std::chrono::seconds(10);
    // How long a missing portal reads as one still starting before it reads as none at all.
    static constexpr std::chrono::milliseconds defaultPortalGrace = std::chrono::seconds(30);

    // An empty `busAddress` is this process's session bus.
    explicit RemoteDesktopSession(std::string busAddress = {},
                                  Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"),
                                  std::chrono::milliseconds portalGrace = defaultPortalGrace);
    // Closes the session.
    ~RemoteDesktopSession() override;
    RemoteDesktopSession(const RemoteDesktopSession&) = delete;
    RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

    // Asks the portal for a session with the keyboard, restoring an earlier grant with
    // `restoreToken` where the portal keeps grants; without a portal on the bus, once it comes.
    // Nothing while asking or started.
    void start(const std::string& restoreToken = {});
    // Reads the portal's version (whether it keeps grants) and whether it offers a keyboard,
    // without asking the user anything; the state handler is called when the answer is in
    // (`waiting` without a portal, then again when it came).
    void probe();
    // The session ends (the desktop forgets nothing; a later start asks again).
    void close();

    State state() const { return state_.load(std::memory_order_acquire); }
    bool keyboardReady() const { return state() == State::started; }
    // The portal's interface version once it was read; 0 before, or without a portal.
    std::uint32_t portalVersion() const { return version_.load(std::memory_order_acquire); }
    // Whether the portal keeps a grant across runs (version 2 and later).
    bool keepsGrants() const { return portalVersion() >= 2; }

    // Every state change, on the GUI thread.
    void setStateHandler(std::function<void(State)> handler) { onState_ = std::move(handler); }
    // A new restore token to keep for the next start; empty: forget the old one.
    void setRestoreTokenHandler(std::function<void(const std::string&)> handler) {
        onToken_ = std::move(handler);
    }

    // Any thread. One key press or release by keysym (the desktop finds its key in its
    // layout; a keysym the layout lacks is dropped there) or by evdev key code. Returns once
    // the portal answered (right after a start, also waits for the desktop's keyboard set-up);
    // false when the session is not started, or this or an earlier call failed.
    bool keysym(std::uint32_t keysym, bool pressed);
    bool keycode(std::uint32_t evdevCode, bool pressed);
    // Any thread: whether every call so far was accepted (none is ever left on the way).
    bool flush();
    // Any thread. Key calls are numbered from 1 in the order they go out, over this object's
    // life; how many went out so far (the number of the last), a mark for acceptedThrough().
    std::uint64_t sent() const;
    // How far the desktop took the key calls after a mark.
    struct Acceptance {
        // The number of the last call up to which the desktop accepted every one.
        std::uint64_t through = 0;
        // The call after `through` was never answered (the portal went away, or the session was
        // left under it) rather than refused: it may have reached the desktop.
        bool unanswered = false;
    };
    // Any thread: how far after `mark` the desktop accepted every call: through `mark` when the first after it failed, through
    // sent() when none did.
    Acceptance acceptedThrough(std::uint64_t mark);

  private:
    void setState(State state);
    // A start of the session, by the user's wish or to take up a lost one again.
    void begin();
    // Reads the portal's properties; `then` follows when it offers a keyboard.
    void readVersion(std::function<void()> then);
    // No portal answers: waits for one to come.
    void awaitPortal(const std::string& why);
    void onPortalOwnerChanged(const QString& oldOwner, const QString& newOwner);
    // Takes up what waited for the portal: the start, or else the look.
    void goOn();
    // What a refused start leaves: `ended` when it took up a session the portal lost.
    State refusal() const { return resuming_ ? State::ended : State::refused; }
    void createSession();
    void selectDevices();
    void startSession();
    // Sends a portal call that answers later; `onResponse` gets the response code and results.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(std::uint32_t, const QVariantMap&)> onResponse);
    QString nextToken();
    void fail(State state, const std::string& why);
    bool notify(const QString& method, std::uint32_t value, bool pressed);
    Q_SLOT void onSessionClosed(const QDBusMessage& message);

    BusConnection bus_;
    Logger logger_;
    std::unique_ptr<QDBusServiceWatcher> portalWatcher_;
    std::unique_ptr<QTimer> graceTimer_;
    std::atomic<State> state_{State::idle};
    std::atomic<std::uint32_t> version_{0};
    // The newest restore token: the one given to start(), then each the portal hands out.
    std::string restoreToken_;
    // A start is under way (or waits for the portal); it goes on when the portal comes.
    bool wanted_ = false;
    // This start takes up a session that the portal lost when it went away.
    bool resuming_ = false;
    // The portal was found missing and has not come since.
    bool portalMissing_ = false;
    // How often the portal came to the bus: a look that raced its coming is made again.
    std::uint64_t arrivals_ = 0;
    // Bumped by every start and close: answers of an older attempt are ignored.
    std::uint64_t attempt_ = 0;
    std::uint64_t tokenCounter_ = 0;
    std::function<void(State)> onState_;
    std::function<void(const std::string&)> onToken_;

    // Under sessionLock_: a finished call's answer.
    void noteAnswer(std::uint64_t number, const QDBusPendingCall& call);
    // A call that failed: refused, or never answered.
    struct FailedCall {
        std::uint64_t number;
        bool unanswered;
    };

    // Held by the key call on the way, whichever thread sent it, until its answer came.
    std::mutex callLock_;
    // Shared with the key calls of other threads.
    mutable std::mutex sessionLock_;
    QString sessionHandle_;         // under sessionLock_
    bool callFailed_ = false;       // under sessionLock_
    std::uint64_t sent_ = 0;        // under sessionLock_
    // Keys wait until then while the desktop sets up a new session's keyboard.
    std::chrono::steady_clock::time_point keysFrom_; // under sessionLock_
    // The failed calls, by ascending number; few, since a failure stops the sending.
    std::vector<FailedCall> failed_; // under sessionLock_
};

} // namespace vantorel::wayland
