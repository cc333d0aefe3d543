/*
 * Runs one established link from start to end: a receive loop and a heartbeat timer work on the
 * connection's strand, while send suspends its caller until an ack, a send failure or the
 * session's end resumes it. The changing state sits in one Storage behind a lock. Methods copy or
 * move what they need out under that lock, then call callbacks, continuations and the channel
 * after releasing it, so a callback may call back into the session. Incoming messages pass from
 * receiveLoop to handle, and every end goes through terminate, where the first caller wins. start
 * has to come before send.
 */
#include "protocol/client/ScannerSession.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/support/Cancellation.h"
#include "protocol/transport/OutgoingMessage.h"
#include "protocol/wire/WireCoding.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

using Seconds = FramedConnection::Seconds;

std::exception_ptr thrown(const ConnectionError& error) {
    return std::make_exception_ptr(error);
}

// Only these fail the one scan; every other send failure ends the session.
bool failsOnlyTheScan(std::exception_ptr error) {
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null;
    // handleSendFailure checks that first.
    try {
        std::rethrow_exception(error);
    } catch (const WireCodingError&) {
        return true;
    } catch (const NoiseError& failure) {
        return failure.kind() == NoiseError::Kind::messageTooLarge;
    } catch (...) {
        return false;
    }
}

} // namespace

ConnectionError ScannerSession::errorFor(ByeReason reason) {
    switch (reason) {
    case ByeReason::declined:
        return ConnectionError::declined();
    case ByeReason::removed:
        return ConnectionError::removed();
    case ByeReason::timeout:
        return ConnectionError::timeout();
    case ByeReason::unsupportedVersion:
        return ConnectionError::unsupportedVersion();
    // Both end as a plain closed error, as does a value outside the enum. A bye from the computer
    // therefore reports an error to onClose, whereas a local close reports nothing.
    case ByeReason::shutdown:
    case ByeReason::replaced:
        break;
    }
    return ConnectionError::closed();
}

std::shared_ptr<ScannerSession> ScannerSession::make(std::string computerName, std::string computerId,
                                                     std::shared_ptr<SecureChannel> channel,
                                                     ComputerState state, ClientTiming timing) {
    // The session has to be owned by a shared_ptr, because start and send call shared_from_this.
    // make_shared needs a public constructor, so the private Token marks it as not meant for
    // direct use.
    return std::make_shared<ScannerSession>(Token{}, std::move(computerName), std::move(computerId),
                                            std::move(channel), std::move(state), timing);
}

// Members are initialised in declaration order, and host_ is declared before channel_. That lets
// host_ read the channel parameter before it is moved from; swapping the two declarations would
// dereference a null pointer.
ScannerSession::ScannerSession(Token, std::string computerName, std::string computerId,
                               std::shared_ptr<SecureChannel> channel, ComputerState state,
                               ClientTiming timing)
    : computerName_(std::move(computerName)), computerId_(std::move(computerId)),
      host_(channel->connection()->remoteHostText()), channel_(std::move(channel)), timing_(timing),
      storage_([&] {
          Storage initial;
          initial.computerState = std::move(state);
          initial.computerPings = PingBudget::forHeartbeat(timing.heartbeatInterval, ContinuousClock::now());
          return initial;
      }()) {}

ComputerState ScannerSession::computerState() const {
    return storage_.withLock([](const Storage& s) { return s.computerState; });
}

std::optional<double> ScannerSession::roundTripTime() const {
    return storage_.withLock([](const Storage& s) { return s.roundTripTime; });
}

bool ScannerSession::isClosed() const {
    return storage_.withLock([](const Storage& s) { return s.closed; });
}

void ScannerSession::start(StateCallback onState, RTTCallback onRTT, CloseCallback onClose) {
    // The outer optional tells whether the session ended before start; the inner one is the
    // recorded error, itself empty after a local close. One level could not tell "not ended" from
    // "ended without an error".
    std::optional<std::optional<ConnectionError>> endedBefore;
    const bool starts = storage_.withLock([&](Storage& s) {
        if (s.started) {
            return false;
        }
        s.started = true;
        if (s.closed) {
            endedBefore = s.closeError;
            return false;
        }
        // The callbacks are moved only on this path, so on the ended path above onClose is still
        // intact for the direct call below.
        s.onState = std::move(onState);
        s.onRTT = std::move(onRTT);
        s.onClose = std::move(onClose);
        return true;
    });
    if (endedBefore) {
        if (onClose) {
            onClose(*endedBefore);
        }
        return;
    }
    if (!starts) {
        return;
    }
    const auto& connection = channel_->connection();
    // Silence is bounded from the start, before a first message arrives. With a 10 second interval
    // the deadline is 25 seconds, and receiveLoop sets it anew after each message.
    connection->armDeadline(Seconds(idleHeartbeats * timing_.heartbeatInterval));
    auto self = shared_from_this();
    asio::co_spawn(connection->strand(), receiveLoop(self), asio::detached);
    auto heartbeat = RepeatingTimer::start(connection->strand(), Seconds(timing_.heartbeatInterval),
                                           [self] { self->heartbeatTick(); });
    // The session can end between the first lock and this one, when terminate finds no heartbeat
    // to stop. Storing the timer and reading closed under one lock closes that gap: either
    // terminate sees the timer, or this code sees closed and stops it.
    const bool ended = storage_.withLock([&](Storage& s) {
        s.heartbeat = heartbeat;
        return s.closed;
    });
    if (ended) {
        heartbeat->stop(); // the receive loop ends by itself on the closed connection
    }
}

asio::awaitable<ScanDecision> ScannerSession::send(ScanItem item) {
    auto self = shared_from_this();
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    // A cancellation that arrived earlier would not fire the slot handler assigned below, so it is
    // checked here, with the same outcome: a bye, the session's end and operation_aborted.
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        terminate(std::nullopt, true, nullptr);
        std::rethrow_exception(cancellationError());
    }
    // Named: GCC 12 destroys closure temporaries of a co_await expression twice.
    auto initiation = [self, item = std::move(item)](auto handler) mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // Assigned before anyone else can complete the operation, which clears the slot.
            slot.assign([weak = std::weak_ptr(self)](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none) {
                    return;
                }
                if (auto session = weak.lock()) {
                    // The cancellation error goes in as scanError, so the waiting scan gets
                    // operation_aborted while onClose gets no error. The weak pointer keeps the
                    // slot from prolonging the session's life.
                    session->terminate(std::nullopt, true, cancellationError());
                }
            });
        }
        Continuation<std::exception_ptr, ScanDecision> continuation(std::move(handler),
                                                                    self->channel_->connection()->strand());
        self->beginSend(std::move(item), std::move(continuation));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(std::exception_ptr, ScanDecision)>(std::move(initiation),
                                                                                    asio::use_awaitable);
}

void ScannerSession::beginSend(ScanItem item, Continuation<std::exception_ptr, ScanDecision> continuation) {
    const Uuid id = item.id;
    // The order of the checks decides the error: an ended session reports its end even if it was
    // never started. The continuation is moved only when the scan is accepted, so a refusal can
    // still resume it below, and a scan already in flight is left alone.
    const auto refusal = storage_.withLock([&](Storage& s) -> std::optional<ConnectionError> {
        if (s.closed) {
            return s.closeError.value_or(ConnectionError::closed());
        }
        if (!s.started) {
            return ConnectionError::failed("start() must be called before send()");
        }
        if (s.pendingScan) {
            return ConnectionError::failed("a scan is already in flight");
        }
        // Registered before the message goes out, so that even an immediate ack or send failure
        // finds the scan.
        s.pendingScan.emplace(PendingScan{id, std::move(continuation)});
        return std::nullopt;
    });
    if (refusal) {
        continuation.resume(thrown(*refusal), {});
        return;
    }
    const WireMessage message = WireMessage::Scan{std::move(item)};
    const std::weak_ptr<ScannerSession> weak = weak_from_this();
    try {
        OutgoingMessage::send(*channel_, message,
                              [weak, id](std::exception_ptr error) { handleSendFailure(weak, id, error); });
    } catch (...) {
        // A throw from the call and an error given to the callback take the same path. If both
        // came, the second would find no scan with this id, or a session already closed.
        handleSendFailure(weak, id, std::current_exception());
    }
}

void ScannerSession::handleSendFailure(const std::weak_ptr<ScannerSession>& session, const Uuid& id,
                                       std::exception_ptr error) {
    auto self = session.lock();
    // A null error means the send succeeded; the scan then stays pending until its ack.
    if (!self || !error) {
        return;
    }
    if (failsOnlyTheScan(error)) {
        self->failPendingScan(id, error);
    } else {
        self->terminate(ConnectionError::from(error), false, nullptr);
    }
}

void ScannerSession::failPendingScan(const Uuid& id, std::exception_ptr error) {
    auto pending = storage_.withLock([&](Storage& s) -> std::optional<PendingScan> {
        // The id check keeps a late failure of an earlier scan from failing a newer one. Taking
        // the scan out under the lock means that only one of ack, failure and terminate can resume
        // it.
        if (s.pendingScan && s.pendingScan->id == id) {
            return std::exchange(s.pendingScan, std::nullopt);
        }
        return std::nullopt;
    });
    if (pending) {
        pending->continuation.resume(error, {});
    }
}

void ScannerSession::close() {
    terminate(std::nullopt, true, nullptr);
}

void ScannerSession::terminate(std::optional<ConnectionError> error, bool sendBye,
                               std::exception_ptr scanError) {
    std::optional<PendingScan> pending;
    std::shared_ptr<RepeatingTimer> heartbeat;
    CloseCallback onClose;
    // Setting closed and emptying the storage in one step makes later calls return without effect,
    // so the first recorded error stands and onClose runs at most once.
    const bool first = storage_.withLock([&](Storage& s) {
        if (s.closed) {
            return false;
        }
        s.closed = true;
        s.closeError = error;
        pending = std::exchange(s.pendingScan, std::nullopt);
        heartbeat = s.heartbeat;
        onClose = std::exchange(s.onClose, nullptr);
        s.onState = nullptr;
        s.onRTT = nullptr;
        return true;
    });
    if (!first) {
        return;
    }
    if (heartbeat) {
        heartbeat->stop();
    }
    const auto& connection = channel_->connection();
    // With a bye, the connection is left to finish, bounded by byeFallback; it is closed directly
    // only if no bye is wanted or finish throws.
    bool closeNow = !sendBye;
    if (sendBye) {
        try {
            const WireMessage bye = WireMessage::Bye{ByeReason::shutdown};
            OutgoingMessage::finish(*channel_, bye, Seconds(timing_.byeFallback), [](bool) {});
        } catch (...) {
            closeNow = true;
        }
    }
    if (closeNow) {
        connection->close(ConnectionError::closed(), true);
    }
    if (pending) {
        // scanError takes precedence, then the session's error, then closed. After close() with a
        // scan in flight, the scan fails with closed while onClose gets nothing.
        std::exception_ptr failure = scanError;
        if (!failure) {
            failure = thrown(error.value_or(ConnectionError::closed()));
        }
        pending->continuation.resume(failure, {});
    }
    if (onClose) {
        onClose(error);
    }
}

asio::awaitable<void> ScannerSession::receiveLoop(std::shared_ptr<ScannerSession> self) {
    const auto& connection = self->channel_->connection();
    const Seconds idle(idleHeartbeats * self->timing_.heartbeatInterval);
    for (;;) {
        std::optional<WireMessage> message;
        std::exception_ptr failure;
        try {
            message = co_await self->channel_->receive();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // After a local end the failing receive also arrives here, but terminate then does
            // nothing, so the first reason is kept.
            self->terminate(ConnectionError::from(failure), false, nullptr);
            co_return;
        }
        connection->armDeadline(idle);
        if (!self->handle(*message)) {
            co_return;
        }
    }
}

bool ScannerSession::handle(const WireMessage& message) {
    if (const auto* state = message.as<WireMessage::State>()) {
        StateCallback onState = storage_.withLock([&](Storage& s) {
            // Stored before the callback runs, so computerState() called from inside it does not
            // return the older state.
            s.computerState = state->state;
            return s.onState;
        });
        if (onState) {
            onState(state->state);
        }
        return true;
    }
    if (const auto* ack = message.as<WireMessage::Ack>()) {
        auto pending = storage_.withLock([&](Storage& s) -> std::optional<PendingScan> {
            // An ack for another id, such as a repeated one, is ignored and the session goes on.
            if (s.pendingScan && s.pendingScan->id == ack->id) {
                return std::exchange(s.pendingScan, std::nullopt);
            }
            return std::nullopt;
        });
        if (pending) {
            pending->continuation.resume(nullptr, ScanDecision{ack->result, ack->reason, ack->detail});
        }
        return true;
    }
    if (const auto* ping = message.as<WireMessage::Ping>()) {
        const auto now = ContinuousClock::now();
        // Pings beyond the budget end the session instead of being answered.
        if (!storage_.withLock([&](Storage& s) { return s.computerPings.take(now); })) {
            terminate(ConnectionError::protocolViolation(), false, nullptr);
            return false;
        }
        const WireMessage pong = WireMessage::Pong{ping->sentAt};
        OutgoingMessage::sendQuietly(*channel_, pong);
        return true;
    }
    if (const auto* pong = message.as<WireMessage::Pong>()) {
        const auto now = ContinuousClock::now();
        std::optional<double> rtt;
        RTTCallback onRTT = storage_.withLock([&](Storage& s) -> RTTCallback {
            auto& pings = s.unansweredPings;
            const auto match = std::find_if(pings.begin(), pings.end(), [&](const SentPing& sent) {
                return sent.sentAt == pong->sentAt;
            });
            if (match == pings.end()) {
                return nullptr;
            }
            // Measured between ContinuousClock instants; sentAt is wall-clock time and serves only
            // as the matching key.
            rtt = ContinuousClock::toSeconds(now - match->instant);
            // Drops the match and everything older. With pings 1000, 2000 and 3000 waiting, a pong
            // for 2000 leaves only 3000, and a late pong for 1000 is then ignored.
            pings.erase(pings.begin(), match + 1);
            s.roundTripTime = rtt;
            return s.onRTT;
        });
        if (rtt && onRTT) {
            onRTT(*rtt);
        }
        return true;
    }
    if (const auto* bye = message.as<WireMessage::Bye>()) {
        terminate(errorFor(bye->reason), false, nullptr);
        return false;
    }
    if (message.as<WireMessage::Unknown>() != nullptr) {
        return true;
    }
    // hello, welcome, scan and awaitingApproval have no place in a session.
    terminate(ConnectionError::protocolViolation(), false, nullptr);
    return false;
}

void ScannerSession::heartbeatTick() {
    const std::int64_t sentAt = WireCoding::millisecondsFromDate(wallClockNow());
    const auto now = ContinuousClock::now();
    storage_.withLock([&](Storage& s) {
        // Bounds the queue when pongs stay away: the fifth ping pushes out the first. The ping is
        // recorded before it is sent, so its pong cannot arrive unmatched.
        if (s.unansweredPings.size() >= maxUnansweredPings) {
            s.unansweredPings.pop_front();
        }
        s.unansweredPings.push_back(SentPing{sentAt, now});
    });
    const WireMessage ping = WireMessage::Ping{sentAt};
    OutgoingMessage::sendQuietly(*channel_, ping);
}

} // namespace vantorel
