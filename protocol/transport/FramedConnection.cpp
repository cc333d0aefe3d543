/*
 * Runs one connection over a ConnectionTransport: starting, sending and receiving frames,
 * deadlines, an orderly finish and the close. The shared state sits in one locked box; methods
 * decide under the lock, move out whatever must be resumed, and call the transport, the waiters or
 * close only after releasing it. Received bytes go from the transport through handleRead into the
 * decoder and on to the one waiting receiver. Outside a finish a read is issued only while a
 * receiver waits, so a slow reader holds the peer back. The first close fixes the terminal error,
 * and later ones do not change it.
 */
#include "protocol/transport/FramedConnection.h"

#include "protocol/transport/Frame.h"
#include "protocol/transport/TcpParameters.h"
#include "protocol/transport/TcpTransport.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <net/if.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = FramedConnection::Seconds;

// A frame with a 65535-byte payload is 65539 bytes long with its header, so it takes at least two
// reads; the decoder joins the pieces.
constexpr std::size_t maximumReadLength = 65536;

// Turns a wait into a point on the clock. A negative wait gives a point in the past, which is due
// at once; 2e9 seconds is cut to 1e9, which is 1e18 ticks on a nanosecond clock and fits a 64-bit
// count. NaN is replaced first because std::clamp would pass it on to the integer cast.
Clock::time_point pointAfter(Clock::time_point now, Seconds seconds) {
    double count = seconds.count();
    if (std::isnan(count)) {
        count = 0;
    }
    // Beyond any real wait, yet far from overflowing the clock.
    count = std::clamp(count, -1e9, 1e9);
    return now + std::chrono::duration_cast<Clock::duration>(Seconds(count));
}

std::exception_ptr thrown(const ConnectionError& error) {
    return std::make_exception_ptr(error);
}

std::optional<HostAddress> hostAddress(const std::optional<asio::ip::tcp::endpoint>& endpoint) {
    if (!endpoint) {
        return std::nullopt;
    }
    const asio::ip::address address = endpoint->address();
    if (address.is_v4()) {
        return HostAddress::make(address.to_v4().to_bytes());
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    std::optional<std::string> zone;
    char name[IF_NAMESIZE];
    // Scope 0 means that the address has no zone. When the index no longer names an interface, the
    // address is kept without one.
    if (v6.scope_id() != 0 && if_indextoname(v6.scope_id(), name) != nullptr) {
        zone = name;
    }
    const auto host = HostAddress::make(v6.to_bytes(), zone);
    if (!host) {
        return std::nullopt;
    }
    return host->unmapped();
}

} // namespace

// The handler captures the shared flag and not the Timer, so the Timer can be moved or destroyed
// while the wait is still pending.
FramedConnection::Timer::Timer(const ConnectionStrand& strand, Clock::time_point when,
                               std::function<void()> handler)
    : timer_(std::make_unique<asio::steady_timer>(strand, when)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    timer_->async_wait(asio::bind_executor(
        strand, [cancelled = cancelled_, handler = std::move(handler)](std::error_code error) {
            // A timer that came due just before it was cancelled is queued already; the flag stops it.
            if (!error && !cancelled->load()) {
                handler();
            }
        }));
}

// The timer being replaced is cancelled first: destroying its steady_timer would end the wait, but
// a handler already queued would still run if the flag were not set. The source is left with null
// pointers, so its destructor cancels nothing.
FramedConnection::Timer& FramedConnection::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        timer_ = std::move(other.timer_);
        cancelled_ = std::move(other.cancelled_);
    }
    return *this;
}

FramedConnection::Timer::~Timer() {
    cancel();
}

// May be called repeatedly and on a moved-from Timer, whose pointers are null. It does not wait
// for a handler that has already passed the flag check, which is why deadlines also carry a
// generation.
void FramedConnection::Timer::cancel() {
    if (cancelled_) {
        cancelled_->store(true);
    }
    if (timer_) {
        timer_->cancel();
    }
}

// The weak reference keeps a pending timer from prolonging the connection's life, while the locked
// one holds the connection during the handler. Callers may hold the state lock here, because the
// handler runs later on the strand and not inside this call.
FramedConnection::Timer FramedConnection::scheduleTimer(Clock::time_point when,
                                                        std::function<void(FramedConnection&)> handler) {
    return Timer(strand_, when, [weak = weak_from_this(), handler = std::move(handler)] {
        if (auto self = weak.lock()) {
            handler(*self);
        }
    });
}

std::shared_ptr<FramedConnection> FramedConnection::make(asio::ip::tcp::socket accepted) {
    return make(TcpTransport::accepted(std::move(accepted), makeTCPParameters(false)));
}

std::shared_ptr<FramedConnection> FramedConnection::make(const asio::any_io_executor& executor,
                                                         const asio::ip::tcp::endpoint& endpoint,
                                                         bool includePeerToPeer) {
    return make(TcpTransport::outgoing(executor, endpoint, makeTCPParameters(includePeerToPeer)));
}

// The connection has to live in a shared_ptr, since its operations and handlers rely on
// shared_from_this and weak_from_this.
std::shared_ptr<FramedConnection> FramedConnection::make(std::shared_ptr<ConnectionTransport> transport) {
    return std::make_shared<FramedConnection>(Token{}, std::move(transport));
}

// Adopting the transport's strand puts timers, posted completions and transport handlers in one
// sequence. strand_ is initialised from transport_, so transport_ must be declared before it.
FramedConnection::FramedConnection(Token, std::shared_ptr<ConnectionTransport> transport)
    : transport_(std::move(transport)), strand_(transport_->strand()), state_(State{}) {}

FramedConnection::~FramedConnection() {
    // Nobody can reach the state any more, but whoever still waits in it must hear of the end.
    Continuation<std::exception_ptr> start;
    Continuation<std::exception_ptr, Bytes> receive;
    FinishCompletion finish;
    std::vector<Continuation<>> waiters;
    state_.withLock([&](State& s) {
        start = std::move(s.startContinuation);
        receive = std::move(s.receiveContinuation);
        finish = std::move(s.finishCompletion);
        waiters = std::move(s.closeWaiters);
    });
    // The weak references in the transport and timer handlers no longer lock at this point, so the
    // destructor has to deliver the end itself.
    transport_->cancel();
    start.resume(thrown(ConnectionError::closed()));
    receive.resume(thrown(ConnectionError::closed()), {});
    if (finish) {
        // The posted work runs after this object is gone, so it captures the completion and not
        // the connection.
        post([finish = std::move(finish)] { finish(false); });
    }
    for (Continuation<>& waiter : waiters) {
        waiter.resume();
    }
}

// asio::post does not run the work inside this call, so a completion cannot re-enter its caller or
// run under a lock the caller holds.
void FramedConnection::post(std::function<void()> work) const {
    asio::post(strand_, std::move(work));
}

// Cancelling a coroutine that waits in start or receiveFrame closes the whole connection, not just
// that one operation. Requests without the terminal bit are ignored. It must be called before the
// handler is moved into a Continuation, as it reads the slot from it. The close counts as local,
// so it does not cut short a finish in progress.
template <typename Handler> void FramedConnection::closeOnCancellation(Handler& handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (!slot.is_connected()) {
        return;
    }
    slot.assign([weak = weak_from_this()](asio::cancellation_type type) {
        if ((type & asio::cancellation_type::terminal) == asio::cancellation_type::none) {
            return;
        }
        if (auto self = weak.lock()) {
            self->close(ConnectionError::closed(), true);
        }
    });
}

asio::awaitable<void> FramedConnection::start(Seconds timeout, bool waitsForLocalNetwork,
                                              std::function<void()> onLocalNetworkDenied) {
    // With both timeouts equal, a local-network denial leaves the end of the start where it was.
    return start(timeout, timeout, waitsForLocalNetwork, std::move(onLocalNetworkDenied));
}

// The asynchronous operations are plain functions returning the operation itself: no coroutine
// frame of their own. The initiation holds the connection until the operation completes.
asio::awaitable<void> FramedConnection::start(Seconds timeout, Seconds localNetworkTimeout,
                                              bool waitsForLocalNetwork,
                                              std::function<void()> onLocalNetworkDenied) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [self = shared_from_this(), timeout, localNetworkTimeout, waitsForLocalNetwork,
         onLocalNetworkDenied = std::move(onLocalNetworkDenied)](auto handler) mutable {
            self->closeOnCancellation(handler);
            self->beginStart(Continuation<std::exception_ptr>(std::move(handler), self->strand_), timeout,
                             localNetworkTimeout, waitsForLocalNetwork, std::move(onLocalNetworkDenied));
        },
        asio::use_awaitable);
}

// Registers the one permitted start and then sets the transport going. An earlier close is
// reported with its own error, a second start with "already started". In both cases the lambda has
// not moved the continuation, so it can still be resumed below.
void FramedConnection::beginStart(Continuation<std::exception_ptr> continuation, Seconds timeout,
                                  Seconds localNetworkTimeout, bool waitsForLocalNetwork,
                                  std::function<void()> onLocalNetworkDenied) {
    const auto now = Clock::now();
    const auto refusal = state_.withLock([&](State& s) -> std::optional<ConnectionError> {
        if (s.terminal) {
            return s.terminal;
        }
        if (s.phase != Phase::idle) {
            return ConnectionError::failed("already started");
        }
        s.phase = Phase::starting;
        s.startContinuation = std::move(continuation);
        s.waitsForLocalNetwork = waitsForLocalNetwork;
        s.onLocalNetworkDenied = std::move(onLocalNetworkDenied);
        // Both points count from the same now. With timeouts of 10 and 60 seconds a start ends
        // after 10, or 60 once access was denied; with 10 and 5 it stays at 10, because a denial
        // never shortens the start.
        s.localNetworkDeadline = std::max(pointAfter(now, timeout), pointAfter(now, localNetworkTimeout));
        s.startTimer =
            scheduleTimer(pointAfter(now, timeout), [](FramedConnection& c) { c.startTimedOut(); });
        return std::nullopt;
    });
    if (refusal) {
        continuation.resume(thrown(*refusal));
        return;
    }
    // The phase and the continuation are stored before this call, since state changes may arrive
    // on the strand as soon as the transport starts.
    transport_->start([weak = weak_from_this()](const ConnectionTransport::StateChange& change) {
        if (auto self = weak.lock()) {
            self->handleState(change);
        }
    });
}

// Translates the transport's states, which arrive in order on the strand, into the end of the
// start or of the connection.
void FramedConnection::handleState(const ConnectionTransport::StateChange& change) {
    using State = ConnectionTransport::State;
    switch (change.state) {
    case State::setup:
        break;
    case State::preparing:
        // A new attempt clears the denial, so a timeout from here on is reported as timeout unless
        // access is denied again.
        state_.withLock([](FramedConnection::State& s) { s.localNetworkDenied = false; });
        break;
    case State::waiting:
        if (change.localNetworkDenied) {
            handleLocalNetworkDenied();
        } else {
            // Only a denied local network is worth waiting for; any other waiting state ends the
            // connection with its error.
            close(ConnectionError::failed(change.error.message()), false);
        }
        break;
    case State::ready: {
        Continuation<std::exception_ptr> started;
        state_.withLock([&](FramedConnection::State& s) {
            // If a close came first it has already taken the start continuation, and a late ready
            // must not revive the connection.
            if (s.phase == Phase::starting && !s.terminal) {
                s.phase = Phase::ready;
                s.localNetworkDenied = false;
                s.startTimer.reset();
                started = std::move(s.startContinuation);
            }
        });
        started.resumeOnStrand(nullptr);
        break;
    }
    case State::failed:
        close(ConnectionError::failed(change.error.message()), false);
        break;
    case State::cancelled:
        // After our own close this changes nothing, as the terminal error is already set; a
        // cancellation that began in the transport ends as closed.
        close(ConnectionError::closed(), false);
        break;
    }
}

// Either keeps the start alive until the later deadline or closes the connection. Waiting is
// possible only during a start that asked for it.
void FramedConnection::handleLocalNetworkDenied() {
    std::function<void()> tellUser;
    const bool closeNow = state_.withLock([&](State& s) {
        if (s.terminal || s.phase != Phase::starting || !s.waitsForLocalNetwork) {
            return true;
        }
        const bool first = !s.localNetworkDenied && s.onLocalNetworkDenied;
        s.localNetworkDenied = true;
        // Every denial moves the start's end to the same, later deadline.
        s.startTimer = scheduleTimer(s.localNetworkDeadline, [](FramedConnection& c) { c.startTimedOut(); });
        if (first) {
            // Taking the callback out of the state limits it to one call, even when a new attempt
            // has reset localNetworkDenied in between.
            tellUser = std::exchange(s.onLocalNetworkDenied, nullptr);
        }
        return false;
    });
    if (tellUser) {
        // Called without the lock, so the callback may use this connection.
        tellUser();
    }
    if (closeNow) {
        close(ConnectionError::localNetworkDenied(), false);
    }
}

// The ready state is handled on the same strand and drops the start timer, so a start that has
// succeeded no longer times out here.
void FramedConnection::startTimedOut() {
    const bool denied = state_.withLock([](const State& s) { return s.localNetworkDenied; });
    close(denied ? ConnectionError::localNetworkDenied() : ConnectionError::timeout(), false);
}

void FramedConnection::sendFrame(std::span<const std::uint8_t> payload, SendCompletion completion) {
    handOver(payload, std::move(completion), false);
}

// Fixes the frame's place in the send order but leaves the writing to writeQueued, so a caller can
// queue under a lock of its own and write after releasing it.
void FramedConnection::queueFrame(std::span<const std::uint8_t> payload, SendCompletion completion) {
    handOver(payload, std::move(completion), true);
}

void FramedConnection::writeQueued() {
    transport_->write();
}

// Encodes the frame and passes it to the transport. Returns false when the frame was refused, in
// which case the completion is posted with the error; true means only that the transport took it,
// and the completion hears later how the write went.
bool FramedConnection::handOver(std::span<const std::uint8_t> payload, SendCompletion completion,
                                bool queueOnly) {
    Bytes frame;
    try {
        frame = Frame::encode(payload);
    } catch (const FrameError&) {
        post([completion = std::move(completion), error = std::current_exception()] { completion(error); });
        return false;
    }
    const auto refusal = state_.withLock([](const State& s) -> std::optional<ConnectionError> {
        // The terminal error is checked before finishing, so a sender learns the real reason and
        // not just closed.
        if (s.terminal) {
            return s.terminal;
        }
        if (s.finishing) {
            return ConnectionError::closed();
        }
        return std::nullopt;
    });
    if (refusal) {
        post([completion = std::move(completion), error = thrown(*refusal)] { completion(error); });
        return false;
    }
    // A pending write does not keep the connection alive; if it is gone by the time a write fails,
    // the sender hears closed.
    ConnectionTransport::SendHandler written = [weak = weak_from_this(),
                                                completion = std::move(completion)](std::error_code error) {
        if (!error) {
            completion(nullptr);
        } else if (auto self = weak.lock()) {
            completion(self->writeFailed(error));
        } else {
            completion(thrown(ConnectionError::closed()));
        }
    };
    if (queueOnly) {
        transport_->queue(std::move(frame), false, std::move(written));
    } else {
        transport_->send(std::move(frame), false, std::move(written));
    }
    return true;
}

std::exception_ptr FramedConnection::writeFailed(std::error_code error) {
    // Part of a frame may have left: the peer can no longer find the frame boundaries, nor
    // would its nonces match ours.
    close(ConnectionError::failed(error.message()), false);
    // A non-local close leaves terminal set, so the optional has a value here. It may hold an
    // earlier error: a write aborted by a deadline reports timeout, not the aborted write.
    return thrown(*state_.withLock([](const State& s) { return s.terminal; }));
}

// Completes once the transport reports the write. Unlike start and receiveFrame it installs no
// cancellation handler, so cancelling the coroutine here does not close the connection.
asio::awaitable<void> FramedConnection::send(Bytes payload) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [self = shared_from_this(), payload = std::move(payload)](auto handler) {
            // SendCompletion is passed on in a std::function, which needs a copyable callable; the
            // shared pointer provides that.
            auto continuation =
                std::make_shared<Continuation<std::exception_ptr>>(std::move(handler), self->strand_);
            // The completion runs on the strand, asynchronously and unlocked.
            // No lock is held here, so the write may start at once.
            if (self->handOver(
                    payload,
                    [continuation](std::exception_ptr error) { continuation->resumeOnStrand(error); },
                    true)) {
                self->writeQueued();
            }
        },
        asio::use_awaitable);
}

asio::awaitable<Bytes> FramedConnection::receiveFrame() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Bytes)>(
        [self = shared_from_this()](auto handler) {
            self->closeOnCancellation(handler);
            self->beginReceive(Continuation<std::exception_ptr, Bytes>(std::move(handler), self->strand_));
        },
        asio::use_awaitable);
}

// Answers from the buffer when it can and otherwise parks the continuation for handleRead. Only
// one receiver may wait at a time. The order of the checks matters: buffered frames come before
// the terminal error, so frames that arrived before a close can still be fetched, whereas a finish
// drops them.
void FramedConnection::beginReceive(Continuation<std::exception_ptr, Bytes> continuation) {
    std::optional<ConnectionError> failure;
    std::optional<Bytes> payload;
    bool oversized = false;
    bool read = false;
    state_.withLock([&](State& s) {
        if (s.receiveContinuation) {
            failure = ConnectionError::failed("concurrent receive");
            return;
        }
        if (s.finishing) {
            failure = s.terminal.value_or(ConnectionError::closed());
            return;
        }
        try {
            // One read may have brought several frames: the first went to the receiver of that
            // time, and the next is returned here without touching the network.
            payload = s.decoder.next();
        } catch (const FrameError&) {
            oversized = true;
            return;
        }
        if (payload) {
            return;
        }
        if (s.terminal) {
            failure = s.terminal;
            return;
        }
        if (s.phase != Phase::ready) {
            failure = ConnectionError::failed("not started");
            return;
        }
        // Once moved, the continuation belongs to the state; none of the three answers below then
        // applies.
        s.receiveContinuation = std::move(continuation);
        // The flag is set under the lock before issueRead runs, which keeps at most one read
        // outstanding.
        if (!s.receiveInFlight) {
            s.receiveInFlight = true;
            read = true;
        }
    });
    if (oversized) {
        close(ConnectionError::protocolViolation(), false);
        continuation.resume(thrown(ConnectionError::protocolViolation()), {});
    } else if (payload) {
        continuation.resume(nullptr, std::move(*payload));
    } else if (failure) {
        continuation.resume(thrown(*failure), {});
    }
    if (read) {
        issueRead();
    }
}

void FramedConnection::issueRead() {
    // The content is valid only during the handler, so handleRead copies it into the decoder
    // before returning.
    transport_->receive(maximumReadLength, [weak = weak_from_this()](std::span<const std::uint8_t> content,
                                                                     bool isComplete, std::error_code error) {
        if (auto self = weak.lock()) {
            self->handleRead(content, isComplete, error);
        }
    });
}

// Takes the result of one read. A whole frame goes to the receiver even if the same read ended the
// stream, and the close follows. After a partial frame the receiver is still parked, so another
// read is issued; after a delivered one reading pauses until the next receiveFrame.
void FramedConnection::handleRead(std::span<const std::uint8_t> content, bool isComplete,
                                  std::error_code error) {
    Continuation<std::exception_ptr, Bytes> receiver;
    Bytes payload;
    std::optional<ConnectionError> outcome;
    bool readAgain = false;
    state_.withLock([&](State& s) {
        s.receiveInFlight = false;
        if (s.finishing) {
            // Only waiting for the peer to hang up: whatever it still sends is dropped.
            if (isComplete) {
                // Clean means that the peer hung up after our final frame had been written; an
                // earlier hang-up leaves this false.
                s.finishedCleanly = s.finalPayloadProcessed;
                outcome = ConnectionError::closed();
            } else if (error) {
                outcome = ConnectionError::failed(error.message());
            } else if (!s.terminal) {
                s.receiveInFlight = readAgain = true;
            }
            return;
        }
        if (!content.empty()) {
            s.decoder.append(content);
        }
        if (s.receiveContinuation) {
            try {
                if (auto next = s.decoder.next()) {
                    payload = std::move(*next);
                    receiver = std::move(s.receiveContinuation);
                }
            } catch (const FrameError&) {
                // The receiver stays in the state here, and the close below fails it with the
                // terminal error.
                outcome = ConnectionError::protocolViolation();
                return;
            }
        }
        if (isComplete) {
            outcome = ConnectionError::closed();
        } else if (error) {
            outcome = ConnectionError::failed(error.message());
        } else if (s.receiveContinuation && !s.terminal) {
            s.receiveInFlight = readAgain = true;
        }
    });
    receiver.resumeOnStrand(nullptr, std::move(payload));
    if (outcome) {
        close(*outcome, false);
    }
    if (readAgain) {
        issueRead();
    }
}

// Starts the deadline or replaces the running one. Armed for 30 seconds and again 10 seconds
// later, it ends the connection 40 seconds after the first call. NaN and negative values count as
// 0.
void FramedConnection::armDeadline(Seconds seconds) {
    const auto now = Clock::now();
    const double count = seconds.count();
    const Seconds delay(std::isnan(count) ? 0 : std::max(0.0, count));
    std::optional<Timer> replaced;
    state_.withLock([&](State& s) {
        const std::int64_t generation = ++s.deadlineGeneration;
        replaced = std::exchange(s.deadlineTimer, std::nullopt);
        s.deadlineTimer = scheduleTimer(pointAfter(now, delay),
                                        [generation](FramedConnection& c) { c.deadlineFired(generation); });
    });
    // `replaced` is cancelled here, after the lock.
}

void FramedConnection::cancelDeadline() {
    std::optional<Timer> replaced;
    state_.withLock([&](State& s) {
        // Advancing the generation also disarms a timer whose handler has already started and is
        // about to compare it.
        ++s.deadlineGeneration;
        replaced = std::exchange(s.deadlineTimer, std::nullopt);
    });
}

void FramedConnection::deadlineFired(std::int64_t generation) {
    // A timer that was already running when it was replaced finds a newer generation.
    if (state_.withLock([](const State& s) { return s.deadlineGeneration; }) == generation) {
        close(ConnectionError::timeout(), false);
    }
}

// Ends the connection and tells everyone who waits in it. A local close during a finish is
// ignored, as the peer's hang-up, an error or the fallback will end that; other closes go through.
// Calls may repeat: the first error stays, and continuations already taken are not resumed twice.
void FramedConnection::close(ConnectionError error, bool local) {
    struct Taken {
        ConnectionError terminal;
        Continuation<std::exception_ptr> start;
        Continuation<std::exception_ptr, Bytes> receive;
        FinishCompletion finish;
        bool finishedCleanly = false;
        std::vector<Continuation<>> waiters;
    };
    auto taken = state_.withLock([&](State& s) -> std::optional<Taken> {
        if (local && s.finishing && !s.terminal) {
            return std::nullopt; // the finish ends by itself
        }
        if (!s.terminal) {
            s.terminal = std::move(error);
        }
        // The handler of this timer holds the connection, so dropping the timer lets go of that
        // reference.
        s.finishFallback.reset();
        s.startTimer.reset();
        s.deadlineTimer.reset();
        // A moved-from std::function has no guaranteed state, so std::exchange nulls the
        // completion and a later close cannot call it again.
        return Taken{*s.terminal,
                     std::move(s.startContinuation),
                     std::move(s.receiveContinuation),
                     std::exchange(s.finishCompletion, nullptr),
                     s.finishedCleanly,
                     std::exchange(s.closeWaiters, {})};
    });
    if (!taken) {
        return;
    }
    transport_->cancel();
    taken->start.resume(thrown(taken->terminal));
    taken->receive.resume(thrown(taken->terminal), {});
    if (taken->finish) {
        post([finish = std::move(taken->finish), clean = taken->finishedCleanly] { finish(clean); });
    }
    for (Continuation<>& waiter : taken->waiters) {
        waiter.resume();
    }
}

// Sends a last frame, ends our sending direction and waits for the peer to hang up. The completion
// gets true only for a clean end, and false after an error, the fallback, an oversized payload or
// a refused call. A second finish is refused without disturbing the first.
void FramedConnection::finish(std::span<const std::uint8_t> payload, Seconds fallback,
                              FinishCompletion completion) {
    Bytes frame;
    try {
        frame = Frame::encode(payload);
    } catch (const FrameError&) {
        close(ConnectionError::closed(), true);
        post([completion = std::move(completion)] { completion(false); });
        return;
    }
    const auto now = Clock::now();
    Continuation<std::exception_ptr, Bytes> receiver;
    bool read = false;
    const bool accepted = state_.withLock([&](State& s) {
        if (s.terminal || s.finishing) {
            return false;
        }
        // Set before the final frame is sent, so that later frames are refused and incoming
        // content is dropped from here on.
        s.finishing = true;
        s.finishCompletion = std::move(completion);
        // Holds the connection: a finish runs to its end even when the owner lets go.
        s.finishFallback.emplace(strand_, pointAfter(now, fallback), [self = shared_from_this()] {
            self->close(ConnectionError::closed(), false);
        });
        receiver = std::move(s.receiveContinuation);
        // A read already in flight will notice the hang-up; otherwise one is needed for it. Before
        // the connection is ready none is issued.
        if (s.phase == Phase::ready && !s.receiveInFlight) {
            s.receiveInFlight = read = true;
        }
        return true;
    });
    receiver.resume(thrown(ConnectionError::closed()), {});
    if (!accepted) {
        post([completion = std::move(completion)] { completion(false); });
        return;
    }
    transport_->send(std::move(frame), true, [weak = weak_from_this()](std::error_code error) {
        if (auto self = weak.lock()) {
            self->handleFinalSend(error);
        }
    });
    if (read) {
        issueRead();
    }
}

// A successful write does not close yet, because the peer still has to hang up. The flag tells
// handleRead that a hang-up from now on is a clean one.
void FramedConnection::handleFinalSend(std::error_code error) {
    if (error) {
        close(ConnectionError::closed(), false);
    } else {
        state_.withLock([](State& s) { s.finalPayloadProcessed = true; });
    }
}

asio::awaitable<void> FramedConnection::waitUntilClosed() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [self = shared_from_this()](auto handler) {
            self->beginWaitUntilClosed(Continuation<>(std::move(handler), self->strand_));
        },
        asio::use_awaitable);
}

// Checking for the end and joining the waiters happen under the lock that close uses to collect
// them, so a close in between cannot leave a waiter behind. After the end it resumes at once.
void FramedConnection::beginWaitUntilClosed(Continuation<> continuation) {
    const bool closed = state_.withLock([&](State& s) {
        if (s.terminal) {
            return true;
        }
        s.closeWaiters.push_back(std::move(continuation));
        return false;
    });
    if (closed) {
        continuation.resume();
    }
}

std::optional<HostAddress> FramedConnection::remoteAddress() const {
    const auto path = transport_->currentPath();
    // Before a path is established this falls back to the endpoint the transport was made for or
    // accepted from.
    return hostAddress(path && path->remote ? path->remote : transport_->endpoint());
}

std::optional<HostAddress> FramedConnection::localAddress() const {
    const auto path = transport_->currentPath();
    return hostAddress(path ? path->local : std::nullopt);
}

std::string FramedConnection::remoteHostText() const {
    if (const auto address = remoteAddress()) {
        return address->description();
    }
    return "unknown";
}

std::int64_t FramedConnection::frameLimit() const {
    return state_.withLock([](const State& s) { return s.decoder.limit(); });
}

// Applies from the next decode, including bytes already buffered. A partly received frame has its
// header read again, so lowering the limit can still refuse it.
void FramedConnection::setFrameLimit(std::int64_t limit) {
    state_.withLock([limit](State& s) { s.decoder.setLimit(limit); });
}

} // namespace vantorel
