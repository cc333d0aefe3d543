/*
 * Carries one phone's connection from the start of its transport to its last event. run() checks
 * that the peer is local, performs the handshake and then either opens a session for a known
 * device or asks for approval of a new one; the receive loop reads on while approvals and scans
 * run as separate tasks on the connection's strand. These paths share State behind a lock. Its
 * phase is checked again under that lock before each change, so whichever path closes first wins.
 * finishRun() does the last clean-up, reports the disconnect and takes the connection off the
 * server.
 */
#include "protocol/receiver/ReceiverConnection.h"

#include "core/base/TimeZone.h"
#include "core/base/Unicode.h"
#include "protocol/crypto/NoiseError.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/receiver/LocalInterface.h"
#include "protocol/support/ContinuousClock.h"
#include "protocol/support/KeyedAsyncLock.h"
#include "protocol/support/ProtocolLog.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"

#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

namespace vantorel {
namespace {

constexpr double byeFallbackSeconds = 2.0;
constexpr std::int64_t sessionFrameLimit = VantorelProtocol::maxNoiseMessageLength;
constexpr std::int64_t maxPlatformLength = 32;
constexpr std::int64_t maxAppVersionLength = 32;
// Counted in bytes, which equal characters here because validateScan() admits only ASCII letters
// and digits.
constexpr std::size_t maxSymbologyLength = 32;

// For closeWithBye() when there is no condition beyond the connection not being closed yet.
const auto always = [](const ReceiverConnection::State&) { return true; };

// The pointer must hold an exception: rethrowing a null one is undefined.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The error's text and its code, as a failed step's log line gives them.
std::string describeWithCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return std::string(e.what()) + " (code " + std::to_string(e.code().value()) + ")";
    } catch (...) {
        // Inside this handler the current exception is the same error, so describe() can sort it
        // again by type.
        return describe(std::current_exception()) + " (code 0)";
    }
}

// A scan as a person finds it again: the phone by its name and id, the scan by its number and
// its time on the phone, and its id as the ledger and the scan log keep it. Never its code: that
// is the user's data, and the scan log shows it where the user looks.
std::string scanLabel(const ScanItem& item, const TrustedDevice& device) {
    const DateTimeText scanned = dateTimeText(item.scannedAt, TimeZone::current());
    // The name comes from the phone: quoted and escaped, so that it cannot break the line.
    return "scan " + std::to_string(item.seq) + " from " + WireCoding::dump(WireJson(device.name)) +
           " (device " + device.id() + ", scanned " + scanned.date + " " + scanned.time + ", id " +
           item.id.description() + ")";
}

// Seals the message with the channel's send cipher and hands the ciphertext over while the
// cipher lock is held, so frames leave in nonce order. False when the message cannot be encoded
// or sealed; nothing is handed over then and the nonce is not used.
template <typename HandOver>
bool seal(SecureChannel& channel, const WireMessage& message, HandOver&& handOver) {
    std::string plaintext;
    try {
        plaintext = WireCoding::encode(message);
    } catch (...) {
        return false;
    }
    // Checked before the cipher is touched, so a message that is too long uses up no nonce.
    if (static_cast<std::int64_t>(plaintext.size()) > VantorelProtocol::maxPlaintextLength) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                              plaintext.size());
    return channel.ciphers().withLock([&](SecureChannel::Ciphers& ciphers) {
        Bytes ciphertext;
        try {
            ciphertext = ciphers.send.encrypt(bytes);
        } catch (const NoiseError&) {
            return false;
        }
        handOver(ciphertext);
        return true;
    });
}

// Hands the message to the network without waiting; one that cannot be sealed is dropped.
void sendMessage(SecureChannel& channel, const WireMessage& message) {
    // Neither the result of sealing nor a write error is reported to the caller. A broken
    // connection shows up in the receive loop instead.
    seal(channel, message, [&](const Bytes& ciphertext) {
        channel.connection()->sendFrame(ciphertext, [](std::exception_ptr) {});
    });
}

// Sleeps on the continuous clock; false when the stop came first.
asio::awaitable<bool> sleepFor(double seconds, const std::stop_token& cancelled) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    // Shared so that the stop callback can hold it weakly: a cancel posted late may run after this
    // coroutine has ended.
    auto timer = std::make_shared<asio::basic_waitable_timer<ContinuousClock>>(executor);
    timer->expires_after(ContinuousClock::seconds(seconds));
    const std::stop_callback onStop(cancelled, [executor, weak = std::weak_ptr(timer)] {
        // The timer belongs to the coroutine's executor: it is called off there.
        asio::post(executor, [weak] {
            if (auto timer = weak.lock()) {
                timer->cancel();
            }
        });
    });
    // A stop that came before this point would find no wait to cancel, so it is caught here. One
    // that comes later posts its cancel to the strand, which runs it once the coroutine has
    // suspended in the wait.
    if (cancelled.stop_requested()) {
        co_return false;
    }
    std::error_code ignored;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // The flag decides, not the timer's error: a stop that arrives just as the time runs out still
    // counts as a stop.
    co_return !cancelled.stop_requested();
}

// Holds one key of a KeyedAsyncLock to the end of its scope.
class KeyHold {
  public:
    // Takes over a key that is already acquired; it does not acquire it. Build it right after the
    // awaited acquire, so that every later return or exception releases the key exactly once.
    KeyHold(KeyedAsyncLock& lock, std::string key) : lock_(lock), key_(std::move(key)) {}
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;
    ~KeyHold() { lock_.release(key_); }

  private:
    KeyedAsyncLock& lock_;
    const std::string key_;
};

// The steady time that many seconds from now; far beyond any time-out at most, never before now.
std::chrono::steady_clock::time_point pointAfter(double seconds) {
    // The cap keeps the conversion to integer ticks from overflowing: 1e9 seconds are 1e18
    // nanoseconds, while 64 bits hold about 9.2e18. Zero, negative and NaN delays all become 0, as
    // the comparison is false for them.
    const double delay = seconds > 0 ? std::min(seconds, 1e9) : 0;
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(delay));
}

// Starts an approval or scan task on the strand, counted among the server's active tasks from
// now until it has ended. A failure that escapes it is only logged.
void spawnTask(const ConnectionStrand& strand, std::shared_ptr<ReceiverHost> server,
               asio::awaitable<void> task) {
    // The count lives in the completion handler, so it is given back when that handler is
    // destroyed. It also holds the server, which therefore outlives the task.
    asio::co_spawn(strand, std::move(task),
                   [counted = ReceiverHost::ActiveTask(std::move(server))](std::exception_ptr error) {
                       if (error) {
                           receiverLogger().error("connection task failed: " + describe(error));
                       }
                   });
}

} // namespace

// Copies of a WorkItem are handles to the same timer, work and flag. One copy can thus sit in
// State to be cancelled while another is scheduled.
ReceiverConnection::WorkItem::WorkItem(const ConnectionStrand& strand, std::function<void()> work)
    : shared_(std::make_shared<Shared>(strand, std::move(work))) {}

// Schedule an item once only. The wait's error code is ignored, so setting a new time would abort
// the first wait and its handler would run the work at once.
void ReceiverConnection::WorkItem::schedule(std::chrono::steady_clock::time_point when) const {
    asio::dispatch(shared_->timer.get_executor(), [shared = shared_, when] {
        // A cancel may have come between the call and this handler's turn on the strand.
        if (shared->cancelled) {
            return;
        }
        shared->timer.expires_at(when);
        shared->timer.async_wait([shared](std::error_code) {
            // The exchange lets exactly one side win: either the work runs or cancel() came first.
            // After the work has begun, a cancel finds the flag set and does nothing.
            if (!shared->cancelled.exchange(true)) {
                shared->work();
            }
        });
    });
}

void ReceiverConnection::WorkItem::cancel() const {
    if (shared_->cancelled.exchange(true)) {
        return;
    }
    // Frees the waiting timer now rather than when it comes due.
    asio::dispatch(shared_->timer.get_executor(), [shared = shared_] { shared->timer.cancel(); });
}

// The caller must hold the state lock and hand the result to releaseClosed() after letting it go.
// A second call finds the phase closed and the members emptied, so it returns nothing to release
// and no decline is reported twice. The scan task is left alone; it notices the closed phase by
// itself.
ReceiverConnection::Released ReceiverConnection::State::markClosed() {
    Released released;
    // Only an approval still waiting for its answer counts as declined. In finishingApproval the
    // answer was yes, so no name is passed on.
    if (phase == Phase::approval) {
        released.pendingDeviceName = pairingDeviceName;
    }
    phase = Phase::closed;
    released.approvalTask = std::exchange(approvalTask, std::nullopt);
    for (auto* timer : {&approvalTimer, &idleTimer}) {
        if (*timer) {
            released.timers.push_back(**timer);
            timer->reset();
        }
    }
    return released;
}

// The object must be owned by a shared_ptr, since its timers, tasks and run() call
// weak_from_this() or shared_from_this().
std::shared_ptr<ReceiverConnection> ReceiverConnection::make(Context context) {
    return std::make_shared<ReceiverConnection>(Token{}, std::move(context));
}

ReceiverConnection::ReceiverConnection(Token, Context context)
    : framed_(std::move(context.framed)), host_(std::move(context.host)), remote_(std::move(context.remote)),
      source_(std::move(context.source)), server_(std::move(context.server)), state_([&] {
          State state;
          state.pings = context.pings;
          return state;
      }()) {}

// A snapshot that may be out of date on return. Code that changes state on the strength of the
// phase has to test it again inside withLock().
ReceiverConnection::Phase ReceiverConnection::phase() {
    return state_.withLock([](const State& s) { return s.phase; });
}

asio::awaitable<void> ReceiverConnection::run() {
    // Keeps the connection alive across every suspension below; a member coroutine holds only a
    // plain this pointer.
    const auto self = shared_from_this();
    const ReceiverConfiguration configuration = server_->configuration();
    const FramedConnection::Seconds handshakeTimeout(configuration.handshakeTimeout);
    bool started = false;
    try {
        co_await framed_->start(handshakeTimeout, handshakeTimeout);
        started = true;
    } catch (...) {
    }
    if (!started) {
        co_return; // nothing recorded, no event
    }

    // The listener checked already; the interfaces may have changed since.
    if (configuration.acceptOnlyLocalPeers && !remote_.isLocal() &&
        !LocalInterface::isLocalPeer(remote_, framed_->localAddress(), server_->interfaces())) {
        framed_->close(ConnectionError::closed(), true);
        server_->emit(ReceiverEvent::Refused{host_, "not local"});
        co_return;
    }

    // A span of its own, apart from the one given to start() above. It has to be called off once
    // the handshake succeeds, or it would run on into the approval or session.
    framed_->armDeadline(handshakeTimeout);
    std::optional<Handshake> handshake;
    try {
        handshake = co_await performHandshake(configuration);
    } catch (...) {
    }
    if (!handshake) {
        framed_->close(ConnectionError::closed(), true);
        // A handshake cut short by the server's stop is not the peer's failure.
        if (phase() == Phase::handshake) {
            server_->recordHandshakeFailure(source_);
        }
        co_return;
    }
    framed_->cancelDeadline();

    const std::shared_ptr<SecureChannel> channel = handshake->channel;
    // The connection may have been closed while the handshake was awaited. Until the channel is
    // stored here, closeWithBye() has nothing to seal a bye with and simply closes the transport.
    const bool current = state_.withLock([&](State& s) {
        if (s.phase != Phase::handshake) {
            return false;
        }
        s.channel = channel;
        return true;
    });
    if (!current) {
        framed_->close(ConnectionError::closed(), true);
        co_return;
    }

    // True does not promise a session: beginSession() may have refused the device and closed. The
    // loop then ends at its first read, or when handleMessage() sees the closed phase.
    if (proceedAfterHandshake(*handshake)) {
        co_await receiveLoop(channel);
    }
}

bool ReceiverConnection::proceedAfterHandshake(const Handshake& handshake) {
    const HandshakeRequest& request = handshake.request;
    const std::shared_ptr<SecureChannel>& channel = handshake.channel;
    try {
        // Versions come first, so a phone that cannot be served is told why and does not use up
        // the pairing secret.
        if (!VantorelProtocol::isCompatible(request.protocolVersion, request.minProtocolVersion)) {
            closeWithBye(ByeReason::unsupportedVersion, std::nullopt, false, always);
            return false;
        }
        if (request.mode == ConnectMode::pair) {
            // One approval attempt per offer: a second phone that used the same secret is dropped.
            if (!handshake.secret || !server_->claimPairingSecret(*handshake.secret)) {
                closeQuietly();
                return false;
            }
            server_->emit(ReceiverEvent::PairingCodeUsed{});
            beginApproval(request, channel);
            return true;
        }
        // Looked up again although presharedKey() did so during the handshake, because the record
        // may have changed since.
        const std::optional<TrustedDevice> device =
            server_->handlers().trustedDevice(channel->remoteStatic());
        if (!device) {
            closeQuietly();
            return false;
        }
        if (device->removedAt) {
            // The record goes along so that finishRun() can report this removal even though no
            // session ever began.
            closeWithBye(ByeReason::removed, device, false, always);
            return false;
        }
        // A disabled device gets its session; the app answers its scans.
        beginSession(*device, channel);
        return true;
    } catch (...) {
        receiverLogger().error("connection failed: " + describe(std::current_exception()));
        closeQuietly();
        return false;
    }
}

asio::awaitable<ReceiverConnection::Handshake>
ReceiverConnection::performHandshake(const ReceiverConfiguration& configuration) {
    HandshakeResponse response;
    response.computerName =
        sanitizedName(configuration.computerName, VantorelProtocol::maxComputerNameLength);
    response.computerId = server_->identity().computerId();
    response.appVersion = configuration.appVersion;
    response.protocolVersion = VantorelProtocol::protocolVersion;
    response.minProtocolVersion = VantorelProtocol::minProtocolVersion;

    // Remembers the very secret the handshake was given. The active one may have changed by the
    // time proceedAfterHandshake() claims it. The provider refers to this local, which stays in
    // the coroutine frame while respond() is awaited.
    std::optional<Bytes> handedOut;
    SecureHandshake::PskProvider provider = [this, &handedOut](std::span<const std::uint8_t> remoteStatic,
                                                               const HandshakeRequest& request) {
        return presharedKey(remoteStatic, request, handedOut);
    };
    SecureHandshake::Responded responded = co_await SecureHandshake::respond(
        framed_, server_->identity().key(), std::move(response), std::move(provider));
    co_return Handshake{std::move(responded.channel), std::move(responded.request), std::move(handedOut)};
}

// Chooses the key while the handshake is still running, from the phone's static key and its
// request. Pairing gets the secret of the current offer, anything else the key kept for that
// device. The result is empty when there is no offer, or the device is unknown or has no usable
// keys.
std::optional<Bytes> ReceiverConnection::presharedKey(std::span<const std::uint8_t> remoteStatic,
                                                      const HandshakeRequest& request,
                                                      std::optional<Bytes>& handedOut) {
    server_->notePendingRemoteStatic(*this, remoteStatic);
    if (request.mode == ConnectMode::pair) {
        handedOut = server_->activePairingSecret();
        return handedOut;
    }
    const std::optional<TrustedDevice> device = server_->handlers().trustedDevice(remoteStatic);
    const std::optional<PeerKeys> keys = device ? device->usableKeys() : std::nullopt;
    if (!keys) {
        return std::nullopt;
    }
    server_->observeDeviceKey(device->publicKey);
    return Bytes(keys->deviceKey.begin(), keys->deviceKey.end());
}

// Reached straight from the handshake for a known device and from finishApproval() for a new one,
// hence the two phases accepted below. Admission comes first and the phase changes last, so a
// connection refused by the server never sends a welcome.
void ReceiverConnection::beginSession(const TrustedDevice& device,
                                      const std::shared_ptr<SecureChannel>& channel) {
    const ReceiverHost::SessionAdmission admission = server_->admitSession(*this, device.id());
    switch (admission.outcome) {
    case ReceiverHost::SessionAdmission::Outcome::admitted:
        break;
    case ReceiverHost::SessionAdmission::Outcome::admittedReplacing:
        // The older connection is ended only after this one has been admitted, and it is told that
        // it was replaced.
        if (admission.replaced) {
            admission.replaced->endReplaced();
        }
        break;
    case ReceiverHost::SessionAdmission::Outcome::tooManySessions:
        server_->emit(ReceiverEvent::Refused{host_, "too many sessions"});
        // The phone hears only a general shutdown; the exact cause goes into the event above.
        closeWithBye(ByeReason::shutdown, std::nullopt, false, always);
        return;
    case ReceiverHost::SessionAdmission::Outcome::notAdmitted:
        closeQuietly();
        return;
    }

    const ReceiverConfiguration configuration = server_->configuration();
    const ComputerState computerState = server_->handlers().currentState(device);
    // Raised before the welcome can leave: the phone may send large scans as soon as it reads it.
    framed_->setFrameLimit(sessionFrameLimit);
    const WireMessage welcome = WireMessage::Welcome{
        sanitizedName(configuration.computerName, VantorelProtocol::maxComputerNameLength), computerState};

    // A close may have slipped in since the admission. Then there is no welcome, no connected
    // event and no idle timer.
    const bool began = state_.withLock([&](State& s) {
        if (s.phase != Phase::handshake && s.phase != Phase::finishingApproval) {
            return false;
        }
        s.phase = Phase::session;
        s.device = device;
        // finishRun() reports a disconnect for a session only when this is set, so connected and
        // disconnected events come in pairs unless the session was replaced.
        s.connectedEmitted = true;
        // Under the lock: the phase is `session` before the phone can read the welcome.
        sendMessage(*channel, welcome);
        server_->emit(ReceiverEvent::DeviceConnected{device, host_});
        return true;
    });
    // Done after the lock is released, because armIdleTimer() takes the same lock.
    if (began) {
        armIdleTimer(configuration.idleTimeout);
    }
}

// Closes once and for a reason. The test runs under the same lock as the change of phase, so
// nothing can come between the decision and the close. Events, timers and the bye follow outside
// the lock. Without a reason, or before a channel exists, the transport is closed with no bye.
// With device given, the removal is remembered for finishRun().
void ReceiverConnection::closeWithBye(std::optional<ByeReason> reason, std::optional<TrustedDevice> device,
                                      bool cancelTasks, const StateTest& test) {
    std::vector<std::stop_source> tasks;
    std::optional<Released> released;
    std::shared_ptr<SecureChannel> channel;
    state_.withLock([&](State& s) {
        // Collected even when the connection is closed already, so that a shutdown also reaches a
        // scan still running after an earlier close. It must precede markClosed(), which takes the
        // approval task out of the state.
        if (cancelTasks) {
            for (const auto* task : {&s.scanTask, &s.approvalTask}) {
                if (*task) {
                    tasks.push_back(**task);
                }
            }
        }
        if (s.phase != Phase::closed && test(s)) {
            released = s.markClosed();
            s.removal = device;
            channel = s.channel;
        }
    });
    // Stopped only once the connection is closed or its bye handed over: the answer a stop hastens
    // (a cancelled scan's) must not go out before the bye.
    struct StopOnExit {
        std::vector<std::stop_source>& tasks;
        ~StopOnExit() {
            for (std::stop_source& task : tasks) {
                task.request_stop();
            }
        }
    } const stopOnExit{tasks};
    // Someone else closed first or the test said no. The tasks collected above are still stopped
    // on the way out.
    if (!released) {
        return;
    }
    releaseClosed(std::move(*released));

    if (!channel || !reason) {
        framed_->close(ConnectionError::closed(), true);
        return;
    }
    const WireMessage bye = WireMessage::Bye{*reason};
    const bool removing = device.has_value();
    // finish() gets the bye as the last frame and a limit of 2 seconds. The callback notes a
    // removal as sent only when the bye left cleanly, and holds the connection weakly so that a
    // slow peer does not keep it alive.
    const bool sent = seal(*channel, bye, [&](const Bytes& ciphertext) {
        framed_->finish(ciphertext, FramedConnection::Seconds(byeFallbackSeconds),
                        [weak = weak_from_this(), removing](bool cleanly) {
                            if (!cleanly || !removing) {
                                return;
                            }
                            if (auto self = weak.lock()) {
                                self->state_.withLock([](State& s) { s.removalSent = true; });
                            }
                        });
    });
    if (!sent) {
        framed_->close(ConnectionError::closed(), true);
    }
}

// Closes without a bye, for cases where the phone is told nothing. Clearing the removal keeps
// finishRun() from reporting one.
void ReceiverConnection::closeQuietly() {
    std::optional<Released> released;
    state_.withLock([&](State& s) {
        if (s.phase != Phase::closed) {
            released = s.markClosed();
            s.removal.reset();
        }
    });
    if (released) {
        releaseClosed(std::move(*released));
    }
    framed_->close(ConnectionError::closed(), true);
}

// Must run without the state lock: request_stop() runs the registered stop callbacks on this very
// thread, and emit() hands control to the server.
void ReceiverConnection::releaseClosed(Released released) {
    for (const WorkItem& timer : released.timers) {
        timer.cancel();
    }
    if (released.approvalTask) {
        released.approvalTask->request_stop();
    }
    if (released.pendingDeviceName) {
        server_->emit(ReceiverEvent::PairingDeclined{std::move(*released.pendingDeviceName)});
    }
}

// Calling markClosed() again is harmless after an earlier close and covers a run that ended by
// itself, for example when the phone hung up. A session yields a disconnect event unless it was
// replaced. Without a session, there is one only for a removed device whose bye went out. A
// pending decline is emitted first, and leaving the server comes last.
void ReceiverConnection::finishRun() {
    std::optional<ReceiverEvent> event;
    Released released = state_.withLock([&](State& s) {
        Released taken = s.markClosed();
        // Prefers the record with its removal mark, but only if the phone was really told;
        // otherwise the session's own record is reported.
        const std::optional<TrustedDevice> removed = s.removalSent ? s.removal : std::nullopt;
        if (s.connectedEmitted && s.device) {
            if (!s.suppressDisconnectEvent) {
                event.emplace(ReceiverEvent::DeviceDisconnected{removed ? *removed : *s.device});
            }
        } else if (removed) {
            event.emplace(ReceiverEvent::DeviceDisconnected{*removed});
        }
        return taken;
    });
    releaseClosed(std::move(released));
    if (event) {
        server_->emit(std::move(*event));
    }
    server_->removeConnection(*this);
}

void ReceiverConnection::endEvicted() {
    closeQuietly();
}

// Passing true also stops a running scan, which the other closes leave to finish or to notice the
// closed phase.
void ReceiverConnection::endForShutdown() {
    closeWithBye(ByeReason::shutdown, std::nullopt, true, always);
}

void ReceiverConnection::endReplaced() {
    // Set before the close, so that finishRun() cannot see the closed connection without it. The
    // device carries on over its new connection, and a disconnect event would wrongly show it as
    // gone.
    state_.withLock([](State& s) { s.suppressDisconnectEvent = true; });
    closeWithBye(ByeReason::replaced, std::nullopt, false, always);
}

// Moves to the approval phase, tells the phone to wait, and starts the question to the app
// together with a timer that declines if no answer comes. The phone's texts are cut and cleaned
// before the app gets to see them.
void ReceiverConnection::beginApproval(const HandshakeRequest& request,
                                       const std::shared_ptr<SecureChannel>& channel) {
    const ReceiverConfiguration configuration = server_->configuration();
    const Bytes& key = channel->remoteStatic();
    PairingRequest pairing;
    pairing.deviceName = sanitizedName(request.deviceName, VantorelProtocol::maxDeviceNameLength);
    pairing.devicePublicKey = key;
    pairing.deviceId = keyId(key);
    pairing.shortId = shortId(key);
    // Both ends of a Noise handshake hold the same hash, and it differs for each handshake, so the
    // code belongs to this connection alone.
    pairing.verificationCode = verificationCode(channel->handshakeHash());
    pairing.host = host_;
    pairing.platform = sanitizedName(request.platform, maxPlatformLength);
    pairing.appVersion = sanitizedName(request.appVersion, maxAppVersionLength);
    pairing.nameAlreadyPaired = server_->nameAlreadyPaired(pairing.deviceName, key);

    const bool pending = state_.withLock([&](State& s) {
        if (s.phase != Phase::handshake) {
            return false;
        }
        s.phase = Phase::approval;
        s.pairingDeviceName = pairing.deviceName;
        return true;
    });
    if (!pending) {
        return;
    }
    server_->markPendingInApproval(*this);
    sendMessage(*channel, WireMessage::AwaitingApproval{});

    // State holds this timer, so a strong reference back to the connection would be a cycle that
    // keeps both alive.
    const WorkItem timer(framed_->strand(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->approvalTimerFired();
        }
    });
    std::stop_source task;
    spawnTask(framed_->strand(), server_, approvalTask(weak_from_this(), server_, pairing, task.get_token()));
    // The task was started before it is stored, so a close in between found no stop source to use.
    // In that case it is stopped here and the timer never starts.
    const bool stored = state_.withLock([&](State& s) {
        if (s.phase != Phase::approval) {
            return false;
        }
        s.approvalTask = task;
        s.approvalTimer = timer;
        return true;
    });
    if (stored) {
        timer.schedule(pointAfter(configuration.approvalTimeout + configuration.approvalGrace));
    } else {
        task.request_stop();
    }
}

// Holds the connection only weakly while the app is being asked, so a prompt left open does not
// keep a dead connection around. The server is held firmly because its handlers are in use.
asio::awaitable<void> ReceiverConnection::approvalTask(std::weak_ptr<ReceiverConnection> connection,
                                                       std::shared_ptr<ReceiverHost> server,
                                                       PairingRequest request, std::stop_token cancelled) {
    bool approved = false;
    try {
        // The handler gets a copy to move from; the original is needed afterwards for
        // finishApproval().
        PairingRequest asked = request;
        approved = co_await server->handlers().approvePairing(std::move(asked), cancelled);
    } catch (...) {
        receiverLogger().error("pairing approval failed: " + describe(std::current_exception()));
    }
    const auto self = connection.lock();
    if (!self) {
        co_return;
    }
    // A late answer to a connection that gave up is a decline, which then finds nothing to do.
    try {
        self->finishApproval(approved && !cancelled.stop_requested(), request);
    } catch (...) {
        receiverLogger().error("pairing failed: " + describe(std::current_exception()));
        self->closeQuietly();
    }
}

void ReceiverConnection::approvalTimerFired() {
    // The test leaves alone a connection whose approval has just been accepted and is being saved.
    closeWithBye(ByeReason::declined, std::nullopt, false,
                 [](const State& s) { return s.phase == Phase::approval; });
}

// Turns the app's answer into a decline or a paired device with a session. Moving to
// finishingApproval under the lock makes the answer count once: the timer and a late decline both
// act only in the approval phase.
void ReceiverConnection::finishApproval(bool approved, const PairingRequest& request) {
    if (!approved) {
        closeWithBye(ByeReason::declined, std::nullopt, false,
                     [](const State& s) { return s.phase == Phase::approval; });
        return;
    }
    std::optional<WorkItem> timer;
    const std::shared_ptr<SecureChannel> channel =
        state_.withLock([&](State& s) -> std::shared_ptr<SecureChannel> {
            if (s.phase != Phase::approval || !s.channel) {
                return nullptr;
            }
            s.phase = Phase::finishingApproval;
            timer = std::exchange(s.approvalTimer, std::nullopt);
            if (timer) {
                timer->cancel();
            }
            // This code runs inside that very task, so a close from here on has no question left
            // to cut short.
            s.approvalTask.reset();
            return s.channel;
        });
    if (!channel) {
        return;
    }

    // Derived from this pairing's handshake hash and kept in the device's record. Later
    // connections get it back through usableKeys() in presharedKey().
    const std::array<std::uint8_t, 32> key = deviceKey(channel->handshakeHash());
    const double now = server_->clocks().wall();
    TrustedDevice device;
    device.name = request.deviceName;
    device.publicKey = request.devicePublicKey;
    device.deviceKey = Bytes(key.begin(), key.end());
    device.pairedAt = now;
    device.lastSeenAt = now;
    device.enabled = true;
    device.platform = request.platform;
    device.appVersion = request.appVersion;

    // Saved before the event and the welcome, so the phone is never told it is paired when the
    // record could not be kept.
    try {
        server_->handlers().didPair(device);
    } catch (...) {
        receiverLogger().error("could not save the paired device: " + describe(std::current_exception()));
        server_->emit(ReceiverEvent::Refused{host_, "pairing could not be saved"});
        closeQuietly();
        return;
    }
    server_->observeDeviceKey(device.publicKey);
    server_->emit(ReceiverEvent::Paired{device});
    // Checks the phase itself, so a connection closed during the save gets no session.
    beginSession(device, channel);
}

// Handles one message at a time until reading fails or handleMessage() returns false, and then
// closes the transport in either case.
asio::awaitable<void> ReceiverConnection::receiveLoop(std::shared_ptr<SecureChannel> channel) {
    for (;;) {
        std::optional<WireMessage> message;
        try {
            message.emplace(co_await channel->receive());
        } catch (...) {
            break; // closed, frame too long, undecryptable or undecodable: no bye
        }
        if (!handleMessage(*message, channel)) {
            break;
        }
    }
    framed_->close(ConnectionError::closed(), true);
}

// Returns false to end the connection without a bye. A ping, a bye or an unknown kind is accepted
// in approval as well as in a session, whereas a scan or a pong before the session is a violation.
// The phase is read once, so the whole message is judged by the same one.
bool ReceiverConnection::handleMessage(const WireMessage& message,
                                       const std::shared_ptr<SecureChannel>& channel) {
    const Phase current = phase();
    if (current == Phase::handshake || current == Phase::closed) {
        return false;
    }
    // finishingApproval does not count as a session: the phone cannot have read the welcome yet,
    // so a scan now is too early.
    const bool inSession = current == Phase::session;
    if (inSession) {
        // Any message keeps the session alive, even one that is ignored.
        armIdleTimer(server_->configuration().idleTimeout);
    }
    const auto violation = [inSession] {
        receiverLogger().notice(inSession ? "protocol violation in session"
                                          : "protocol violation during approval");
        return false;
    };
    if (const auto* scan = message.as<WireMessage::Scan>()) {
        return inSession ? handleScan(scan->item, channel) : violation();
    }
    if (const auto* ping = message.as<WireMessage::Ping>()) {
        return handlePing(ping->sentAt, *channel);
    }
    // Needs no answer; its only effect was to move the idle deadline above.
    if (message.as<WireMessage::Pong>()) {
        return inSession ? true : violation();
    }
    if (message.as<WireMessage::Bye>()) {
        return false;
    }
    // Skipped without a reply, so a phone may send kinds this receiver does not know.
    if (message.as<WireMessage::Unknown>()) {
        return true;
    }
    return violation();
}

bool ReceiverConnection::handleScan(const ScanItem& item, const std::shared_ptr<SecureChannel>& channel) {
    // Allows one scan at a time on a connection. The flag is cleared by sendAck() alone, so a scan
    // dropped without an answer leaves it set.
    if (state_.withLock([](State& s) { return std::exchange(s.scanInFlight, true); })) {
        receiverLogger().notice("protocol violation: second unacknowledged scan");
        return false;
    }
    std::stop_source task;
    spawnTask(framed_->strand(), server_, processScan(shared_from_this(), item, channel, task.get_token()));
    // A shutdown that came before the task was stored could not stop it, so the phase is read in
    // the same locked step and the stop made up for below.
    const bool closed = state_.withLock([&](State& s) {
        s.scanTask = task;
        return s.phase == Phase::closed;
    });
    if (closed) {
        task.request_stop();
    }
    return true; // the loop reads on (pings, a bye) while the scan is handled
}

// GCC 12 takes the frame's own operator delete for a mismatch with the aligned allocation it
// inlined into this coroutine's ramp (GCC bug 109224); the pair is asio's and matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> ReceiverConnection::processScan(std::shared_ptr<ReceiverConnection>, ScanItem item,
                                                      std::shared_ptr<SecureChannel> channel,
                                                      std::stop_token cancelled) {
    // The order matters: wait for a rate token, validate, take the device's lock, check trust, ask
    // the ledger, note the hand-over, call the handler, record and only then answer. The unnamed
    // first parameter keeps the connection alive in the coroutine frame until all that is done.
    const std::string deviceId = keyId(channel->remoteStatic());
    if (!co_await takeScanToken(deviceId, cancelled)) {
        co_return;
    }

    // Turned down before the lock and the ledger, so nothing is recorded and a resend is simply
    // validated again.
    if (const auto rejection = validateScan(item, server_->configuration().maxCodeLength)) {
        sendAck(item, *rejection, *channel);
        co_return;
    }

    // The same device's scans on different connections are handled one at a time, so a resent
    // scan waits for the first one and then finds its decision.
    KeyedAsyncLock& deviceLocks = server_->deviceLocks();
    co_await deviceLocks.acquire(deviceId);
    const KeyHold hold(deviceLocks, deviceId);
    // Waiting for the lock can take as long as another scan's handler. If the connection ended
    // meanwhile, the scan is dropped without an answer and without a hand-over note, so a resend
    // starts afresh.
    if (cancelled.stop_requested() || phase() != Phase::session) {
        co_return;
    }
    const ReceiverHandlers& handlers = server_->handlers();
    // Read after the waits, so a device removed in the meantime hands over no more scans.
    const std::optional<TrustedDevice> device = handlers.trustedDevice(channel->remoteStatic());
    if (!device || device->removedAt) {
        closeWithBye(ByeReason::removed, device, false, always);
        co_return;
    }
    ScanLedger& ledger = server_->ledger();
    // A resend gets the same answer as the first time and does not reach the handler again.
    if (const std::optional<ScanDecision> recorded = ledger.decision(deviceId, item.id)) {
        sendAck(item, *recorded, *channel);
        co_return;
    }
    if (ledger.handedOver(deviceId, item.id)) {
        // The receiver stopped after handing this scan over and before its decision was kept: it
        // may have been typed. Typing it again is worse than asking the user to scan again. The
        // app shows the user the refusal and the phone hears it, so here it is only noted.
        const ScanDecision unknown{AckResult::logged, AckReason::receiverError};
        ledgerLogger().notice(scanLabel(item, *device) +
                              " was handed to the app before the receiver stopped, so part of it may "
                              "have been typed; it is not handed over again and the phone is told it "
                              "was not typed");
        if (handlers.refusedAfterStop) {
            try {
                ScanItem scan = item;
                TrustedDevice sender = *device;
                co_await handlers.refusedAfterStop(std::move(scan), std::move(sender), unknown);
            } catch (...) {
                receiverLogger().error("could not keep the refused " + scanLabel(item, *device) + ": " +
                                       describeWithCode(std::current_exception()));
            }
        }
        recordDecision(deviceId, item.id, unknown);
        sendAck(item, unknown, *channel);
        co_return;
    }
    try {
        // Written before the handler runs. If the receiver stops midway, the next start finds a
        // note without a decision and takes the branch above.
        ledger.noteHandOver(deviceId, item.id);
        if (ledger.noteWritten()) {
            ledgerLogger().notice("noting the hand-over of scans again");
        }
    } catch (...) {
        // As with a decision that cannot be kept: scanning goes on without the guard.
        if (ledger.noteFailed()) {
            ledgerLogger().error("could not note the hand-over of " + scanLabel(item, *device) + ": " +
                                 describeWithCode(std::current_exception()));
        }
    }

    std::optional<ScanDecision> decision;
    try {
        ScanItem scan = item;
        TrustedDevice sender = *device;
        decision = co_await handlers.handleScan(std::move(scan), std::move(sender), cancelled);
    } catch (...) {
        receiverLogger().error("scan handler failed on " + scanLabel(item, *device) + ": " +
                               describeWithCode(std::current_exception()));
    }
    if (!decision) {
        // The phone still gets an answer; nothing is recorded, so a resend is handled afresh.
        withdrawHandOver(deviceId, item, *device);
        sendAck(item, ScanDecision{AckResult::rejected, AckReason::receiverError}, *channel);
        co_return;
    }
    // Recorded before the ack leaves: a phone that misses the ack and resends then finds the
    // decision.
    recordDecision(deviceId, item.id, *decision);
    if (ledger.handedOver(deviceId, item.id)) {
        // The ledger kept no decision: the app left the scan unhandled for a resend to retry.
        withdrawHandOver(deviceId, item, *device);
    }
    sendAck(item, *decision, *channel);
}
#pragma GCC diagnostic pop

void ReceiverConnection::recordDecision(const std::string& deviceId, const Uuid& scanId,
                                        const ScanDecision& decision) {
    // A failure is only logged, and the phone still receives its answer.
    try {
        server_->ledger().record(deviceId, scanId, decision);
    } catch (...) {
        receiverLogger().error("could not record a scan decision: " +
                               describeWithCode(std::current_exception()));
    }
}

void ReceiverConnection::withdrawHandOver(const std::string& deviceId, const ScanItem& item,
                                          const TrustedDevice& device) {
    try {
        server_->ledger().withdrawHandOver(deviceId, item.id);
    } catch (...) {
        // The note stands: a resend is refused rather than handled afresh, which is safe.
        ledgerLogger().error("could not withdraw the hand-over of " + scanLabel(item, device) + ": " +
                             describeWithCode(std::current_exception()));
    }
}

// Returns false only on a stop. After each wait the token is asked for again, because another
// connection of the same device may have taken it.
asio::awaitable<bool> ReceiverConnection::takeScanToken(const std::string& deviceId,
                                                        const std::stop_token& cancelled) {
    // Over the rate a scan waits for its token; it is never refused.
    for (;;) {
        const TokenBucket::Outcome token = server_->takeScanToken(deviceId);
        if (token.allowed) {
            co_return true;
        }
        if (!co_await sleepFor(token.retryAfter, cancelled)) {
            co_return false;
        }
    }
}

std::optional<ScanDecision> ReceiverConnection::validateScan(const ScanItem& item,
                                                             std::int64_t maxCodeLength) {
    // Counts Unicode scalars, not bytes: a precomposed "é" takes two bytes in UTF-8 but counts as
    // one.
    const auto scalars = [](const std::string& text) {
        return static_cast<std::int64_t>(unicode::scalarCount(text));
    };
    const auto isAsciiAlphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // An empty code passes, an empty symbology does not. The quantity must lie between 1 and the
    // protocol's maximum.
    const bool valid = scalars(item.code) <= maxCodeLength &&
                       (!item.listName || scalars(*item.listName) <= VantorelProtocol::maxListNameLength) &&
                       !item.symbology.empty() && item.symbology.size() <= maxSymbologyLength &&
                       std::all_of(item.symbology.begin(), item.symbology.end(), isAsciiAlphanumeric) &&
                       item.quantity >= 1 && item.quantity <= VantorelProtocol::maxQuantity;
    if (valid) {
        return std::nullopt;
    }
    // All failed checks share this one reason, so a quantity of 0 is answered with tooLong too.
    return ScanDecision{AckResult::rejected, AckReason::tooLong};
}

void ReceiverConnection::sendAck(const ScanItem& item, const ScanDecision& decision, SecureChannel& channel) {
    // Cleared before the ack leaves: a phone that sends its next scan on reading it is no violator.
    state_.withLock([](State& s) { s.scanInFlight = false; });
    const WireMessage ack = WireMessage::Ack{item.id, decision.result, decision.reason, decision.detail};
    sendMessage(channel, ack);
}

bool ReceiverConnection::handlePing(std::int64_t sentAt, SecureChannel& channel) {
    const ContinuousClock::time_point now = server_->clocks().continuous();
    // The allowance is part of State and is therefore used under the lock. Running out ends the
    // connection.
    if (!state_.withLock([&](State& s) { return s.pings.take(now); })) {
        receiverLogger().notice("protocol violation: ping flood");
        return false;
    }
    // The phone's own time goes back unchanged, so the two clocks need not agree.
    sendMessage(channel, WireMessage::Pong{sentAt});
    return true;
}

// Moves the deadline on every message but seldom touches the timer. With a time-out of 30, a timer
// set at 0 is due at 30; a message at 10 moves the deadline to 40, and the timer, firing at 30,
// sets itself again for 40. A new timer is needed only when there is none or the deadline has
// moved before its due time.
void ReceiverConnection::armIdleTimer(double seconds) {
    const auto deadline = pointAfter(seconds);
    std::optional<WorkItem> created;
    const std::optional<WorkItem> replaced = state_.withLock([&](State& s) -> std::optional<WorkItem> {
        if (s.phase != Phase::session) {
            return std::nullopt; // only sessions have an idle timer
        }
        s.idleDeadline = deadline;
        if (s.idleTimer && s.idleTimerDue <= deadline) {
            return std::nullopt; // it fires in time and sets itself again
        }
        return replaceIdleTimer(s, created);
    });
    if (replaced) {
        replaced->cancel();
    }
    if (created) {
        created->schedule(deadline);
    }
}

// The caller must hold the state lock, then schedule the created item and cancel the returned one
// outside it. The new generation disowns an older timer that has fired but not yet got the lock.
std::optional<ReceiverConnection::WorkItem>
ReceiverConnection::replaceIdleTimer(State& state, std::optional<WorkItem>& created) {
    const std::int64_t generation = ++state.idleGeneration;
    created.emplace(framed_->strand(), [weak = weak_from_this(), generation] {
        if (auto self = weak.lock()) {
            self->idleTimerFired(generation);
        }
    });
    state.idleTimerDue = state.idleDeadline;
    return std::exchange(state.idleTimer, created);
}

void ReceiverConnection::idleTimerFired(std::int64_t generation) {
    const auto now = std::chrono::steady_clock::now();
    // The conditions are tested under the lock, so a message that has just moved the deadline
    // saves the session.
    closeWithBye(ByeReason::timeout, std::nullopt, false, [generation, now](const State& s) {
        return s.phase == Phase::session && s.idleGeneration == generation && now >= s.idleDeadline;
    });
    // Still in the session: a message came since, and the wait goes on to the new deadline.
    std::optional<WorkItem> created;
    std::chrono::steady_clock::time_point due;
    state_.withLock([&](State& s) {
        if (s.phase == Phase::session && s.idleGeneration == generation) {
            replaceIdleTimer(s, created); // the one replaced is this one, which has fired
            due = s.idleTimerDue;
        }
    });
    // Empty when the session was closed or another timer has taken over; due is set only together
    // with it.
    if (created) {
        created->schedule(due);
    }
}

void ReceiverConnection::sendState() {
    std::shared_ptr<SecureChannel> channel;
    std::optional<TrustedDevice> device;
    // Only a session gets state messages. The values are copied out so that the handlers below run
    // without the lock.
    state_.withLock([&](const State& s) {
        if (s.phase == Phase::session) {
            channel = s.channel;
            device = s.device;
        }
    });
    if (!channel || !device) {
        return;
    }
    const ReceiverHandlers& handlers = server_->handlers();
    const std::optional<TrustedDevice> fresh = handlers.trustedDevice(channel->remoteStatic());
    // The current record is preferred; the one from the start of the session serves if the lookup
    // finds nothing.
    const WireMessage state = WireMessage::State{handlers.currentState(fresh ? *fresh : *device)};
    sendMessage(*channel, state);
}

void ReceiverConnection::endForRemoval(ByeReason reason) {
    std::optional<TrustedDevice> removal;
    // The record goes along only if it really carries a removal mark. Otherwise the phone still
    // gets its bye, and finishRun() falls back on the session's record.
    if (reason == ByeReason::removed) {
        const auto channel = state_.withLock([](const State& s) { return s.channel; });
        if (channel) {
            std::optional<TrustedDevice> device = server_->handlers().trustedDevice(channel->remoteStatic());
            if (device && device->removedAt) {
                removal = std::move(device);
            }
        }
    }
    closeWithBye(reason, std::move(removal), false, always);
}

} // namespace vantorel
