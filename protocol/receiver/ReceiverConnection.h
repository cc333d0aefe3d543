#pragma once

#include "protocol/ledger/ScanDecision.h"
#include "protocol/pairing/PairingRequest.h"
#include "protocol/pairing/TrustedDevice.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverHost.h"
#include "protocol/receiver/ServedConnection.h"
#include "protocol/receiver/TokenBucket.h"
#include "protocol/support/Protected.h"
#include "protocol/transport/ConnectionTransport.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/wire/ByteEncoding.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/WireMessage.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vantorel {

// One phone's connection to the receiver, from the first handshake byte to the last
// acknowledgement: the Noise handshake, resume or pairing approval, then the session loop.
//
// The receive loop, the approval task, each scan task and the timers run on the framed
// connection's strand; the server calls in from any thread. They all meet in one State behind
// one lock, which is never held across a co_await and never while the app is called.
class ReceiverConnection final : public ServedConnection,
                                 public std::enable_shared_from_this<ReceiverConnection> {
    struct Token {};

  public:
    enum class Phase { handshake, approval, finishingApproval, session, closed };

    // Work that comes due on the connection's strand after a delay and that any thread may call
    // off; once called off it never runs, even when its timer has already fired.
    class WorkItem {
      public:
        WorkItem(const ConnectionStrand& strand, std::function<void()> work);
        // Once, on the strand, at that time.
        void schedule(std::chrono::steady_clock::time_point when) const;
        void cancel() const;

      private:
        struct Shared {
            Shared(const ConnectionStrand& strand, std::function<void()> work)
                : timer(strand), work(std::move(work)) {}
            asio::steady_timer timer;
            std::function<void()> work;
            std::atomic<bool> cancelled{false};
        };
        std::shared_ptr<Shared> shared_;
    };

    // What markClosed took out, for releaseClosed to act on outside the lock.
    struct Released {
        std::optional<std::stop_source> approvalTask;
        // The approval timer first, then the idle timer.
        std::vector<WorkItem> timers;
        // The pairing name when the approval was still pending.
        std::optional<std::string> pendingDeviceName;
    };

    struct State {
        Phase phase = Phase::handshake;
        std::shared_ptr<SecureChannel> channel;
        std::optional<TrustedDevice> device;
        std::string pairingDeviceName;
        // A task is called off through its stop source.
        std::optional<std::stop_source> approvalTask;
        std::optional<WorkItem> approvalTimer;
        // Messages only move the deadline; the one idle timer, due at idleTimerDue, looks at it
        // when it fires and sets itself again when the deadline has moved on. Bumped with every
        // new timer, the generation tells a replaced timer that it has nothing to do.
        std::optional<WorkItem> idleTimer;
        std::int64_t idleGeneration = 0;
        std::chrono::steady_clock::time_point idleDeadline{};
        std::chrono::steady_clock::time_point idleTimerDue{};
        std::optional<std::stop_source> scanTask;
        bool scanInFlight = false;
        bool connectedEmitted = false;
        bool suppressDisconnectEvent = false;
        std::optional<TrustedDevice> removal;
        bool removalSent = false;
        PingBudget pings;

        Released markClosed();
    };

    static std::shared_ptr<ReceiverConnection> make(Context context);

    ReceiverConnection(Token, Context context);
    ReceiverConnection(const ReceiverConnection&) = delete;
    ReceiverConnection& operator=(const ReceiverConnection&) = delete;

    // ServedConnection.
    const std::shared_ptr<FramedConnection>& framed() const override { return framed_; }
    asio::awaitable<void> run() override;
    void finishRun() override;
    void endEvicted() override;
    void endForShutdown() override;
    void endReplaced() override;
    void endForRemoval(ByeReason reason) override;
    void sendState() override;

    // The rejection for a scan that breaks a limit (rejected, tooLong), none for a good one.
    static std::optional<ScanDecision> validateScan(const ScanItem& item, std::int64_t maxCodeLength);

  private:
    struct Handshake {
        std::shared_ptr<SecureChannel> channel;
        HandshakeRequest request;
        // The pairing secret the key provider handed out (pair mode only).
        std::optional<Bytes> secret;
    };

    using StateTest = std::function<bool(const State&)>;

    Phase phase();

    asio::awaitable<Handshake> performHandshake(const ReceiverConfiguration& configuration);
    // Versions, then the pairing secret or the resumed device: true when the receive loop is to
    // run (approval or session), false when the connection was closed.
    bool proceedAfterHandshake(const Handshake& handshake);
    std::optional<Bytes> presharedKey(std::span<const std::uint8_t> remoteStatic,
                                      const HandshakeRequest& request, std::optional<Bytes>& handedOut);
    void beginSession(const TrustedDevice& device, const std::shared_ptr<SecureChannel>& channel);
    void closeWithBye(std::optional<ByeReason> reason, std::optional<TrustedDevice> device, bool cancelTasks,
                      const StateTest& test);
    void closeQuietly();
    void releaseClosed(Released released);

    void beginApproval(const HandshakeRequest& request, const std::shared_ptr<SecureChannel>& channel);
    void approvalTimerFired();
    void finishApproval(bool approved, const PairingRequest& request);
    static asio::awaitable<void> approvalTask(std::weak_ptr<ReceiverConnection> connection,
                                              std::shared_ptr<ReceiverHost> server, PairingRequest request,
                                              std::stop_token cancelled);

    asio::awaitable<void> receiveLoop(std::shared_ptr<SecureChannel> channel);
    bool handleMessage(const WireMessage& message, const std::shared_ptr<SecureChannel>& channel);
    bool handleScan(const ScanItem& item, const std::shared_ptr<SecureChannel>& channel);
    // The scan task holds the connection to its end.
    asio::awaitable<void> processScan(std::shared_ptr<ReceiverConnection> self, ScanItem item,
                                      std::shared_ptr<SecureChannel> channel, std::stop_token cancelled);
    // Waits until the device's bucket gives a token; false when the task was called off first.
    asio::awaitable<bool> takeScanToken(const std::string& deviceId, const std::stop_token& cancelled);
    // Ledger failures are logged and the scan goes on.
    void recordDecision(const std::string& deviceId, const Uuid& scanId, const ScanDecision& decision);
    void withdrawHandOver(const std::string& deviceId, const ScanItem& item, const TrustedDevice& device);
    void sendAck(const ScanItem& item, const ScanDecision& decision, SecureChannel& channel);
    bool handlePing(std::int64_t sentAt, SecureChannel& channel);
    void armIdleTimer(double seconds);
    void idleTimerFired(std::int64_t generation);
    // Under the lock: a new idle timer due at the deadline, replacing the one there, which is
    // returned for cancelling.
    std::optional<WorkItem> replaceIdleTimer(State& state, std::optional<WorkItem>& created);

    const std::shared_ptr<FramedConnection> framed_;
    const std::string host_;
    const HostAddress remote_;
    const std::string source_;
    const std::shared_ptr<ReceiverHost> server_;
    Protected<State> state_;
};

} // namespace vantorel
