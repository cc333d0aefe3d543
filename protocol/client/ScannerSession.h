#pragma once

#include "core/base/Uuid.h"
#include "protocol/client/ClientTiming.h"
#include "protocol/ledger/ScanDecision.h"
#include "protocol/receiver/TokenBucket.h"
#include "protocol/support/Continuation.h"
#include "protocol/support/ContinuousClock.h"
#include "protocol/support/Protected.h"
#include "protocol/support/RepeatingTimer.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/wire/WireMessage.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// The phone's side of an established link to one paired computer: one scan at a time, each
// waiting for its ack, with heartbeats, round-trip times and the computer's latest state. Made
// by ScannerClient; every member may be used from any thread or coroutine. The session ends
// once, through one path, and reports that end once.
class ScannerSession : public std::enable_shared_from_this<ScannerSession> {
    struct Token {};

  public:
    using StateCallback = std::function<void(const ComputerState&)>;
    using RTTCallback = std::function<void(double seconds)>;
    // Nothing for an end without an error (a local close).
    using CloseCallback = std::function<void(const std::optional<ConnectionError>&)>;

    // The idle deadline, in heartbeat intervals.
    static constexpr double idleHeartbeats = 2.5;
    // Unanswered pings kept for matching their pongs.
    static constexpr std::size_t maxUnansweredPings = 4;

    // The connection must have its deadline cancelled and its frame limit raised already.
    static std::shared_ptr<ScannerSession> make(std::string computerName, std::string computerId,
                                                std::shared_ptr<SecureChannel> channel, ComputerState state,
                                                ClientTiming timing);

    ScannerSession(Token, std::string computerName, std::string computerId,
                   std::shared_ptr<SecureChannel> channel, ComputerState state, ClientTiming timing);
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    // Only the first call counts. On a session that has already ended, onClose is called at once
    // (on this thread) with the recorded error and nothing starts. The callbacks run on the
    // connection's strand, or on whichever thread ends the session; they must not block.
    void start(StateCallback onState, RTTCallback onRTT, CloseCallback onClose);

    // The computer's decision on the scan. Throws ConnectionError: failed("start() must be
    // called before send()"), failed("a scan is already in flight"), the session's end;
    // NoiseError(messageTooLarge) for a scan too large to send (the session goes on).
    // Cancelling the waiting coroutine ends the whole session with a bye and throws
    // operation_aborted.
    asio::awaitable<ScanDecision> send(ScanItem item);

    // Says bye(shutdown) and ends the session; nothing on a session that has ended.
    void close();

    // The end that a computer's bye stands for.
    static ConnectionError errorFor(ByeReason reason);

    const std::string& computerName() const { return computerName_; }
    const std::string& computerId() const { return computerId_; }
    // The computer's address as text.
    const std::string& host() const { return host_; }
    const std::shared_ptr<SecureChannel>& channel() const { return channel_; }
    double heartbeatInterval() const { return timing_.heartbeatInterval; }

    ComputerState computerState() const;
    // Seconds; nothing before the first matched pong.
    std::optional<double> roundTripTime() const;
    bool isClosed() const;

  private:
    struct PendingScan {
        Uuid id;
        Continuation<std::exception_ptr, ScanDecision> continuation;
    };
    struct SentPing {
        std::int64_t sentAt = 0;
        ContinuousClock::time_point instant;
    };
    struct Storage {
        ComputerState computerState;
        std::optional<double> roundTripTime;
        std::deque<SentPing> unansweredPings;
        PingBudget computerPings;
        bool started = false;
        bool closed = false;
        std::optional<ConnectionError> closeError;
        std::optional<PendingScan> pendingScan;
        std::shared_ptr<RepeatingTimer> heartbeat;
        StateCallback onState;
        RTTCallback onRTT;
        CloseCallback onClose;
    };

    static asio::awaitable<void> receiveLoop(std::shared_ptr<ScannerSession> self);
    // Whether the loop goes on.
    bool handle(const WireMessage& message);
    void heartbeatTick();
    void beginSend(ScanItem item, Continuation<std::exception_ptr, ScanDecision> continuation);
    static void handleSendFailure(const std::weak_ptr<ScannerSession>& session, const Uuid& id,
                                  std::exception_ptr error);
    void failPendingScan(const Uuid& id, std::exception_ptr error);
    void terminate(std::optional<ConnectionError> error, bool sendBye, std::exception_ptr scanError);

    const std::string computerName_;
    const std::string computerId_;
    const std::string host_;
    const std::shared_ptr<SecureChannel> channel_;
    const ClientTiming timing_;
    mutable Protected<Storage> storage_;
};

} // namespace vantorel
