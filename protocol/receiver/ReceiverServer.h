#pragma once

#include "protocol/ledger/ScanLedger.h"
#include "protocol/pairing/PairingPayload.h"
#include "protocol/pairing/PairingSecret.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/LocalInterface.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverEvent.h"
#include "protocol/receiver/ReceiverHandlers.h"
#include "protocol/receiver/ReceiverHost.h"
#include "protocol/receiver/ReceiverListener.h"
#include "protocol/receiver/ServedConnection.h"
#include "protocol/receiver/ServiceAdvertiser.h"
#include "protocol/receiver/SourceThrottle.h"
#include "protocol/receiver/TokenBucket.h"
#include "protocol/support/Continuation.h"
#include "protocol/support/ContinuousClock.h"
#include "protocol/support/KeyedAsyncLock.h"
#include "protocol/support/Protected.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

// The computer's end of the phone link: listens, advertises itself, admits connections and runs
// one connection per phone. The app makes exactly one, talks to it through the operations below
// and hears from it through Handlers.
//
// All mutable state sits behind one lock, never held while the server calls out (handlers,
// listener, advertiser, connections) or resumes a caller. Listener states, new connections and
// the start timer run on the listener strand; events are delivered on the events strand. A
// generation that grows with every start attempt and every stop makes callbacks of an earlier
// run harmless however late they come.
class ReceiverServer final : public ReceiverHost, public std::enable_shared_from_this<ReceiverServer> {
    struct Token {};

  public:
    using Handlers = ReceiverHandlers;

    // What the server is built on; tests replace parts.
    struct Environment {
        // Empty: TcpReceiverListener.
        ReceiverListener::Factory listeners;
        // None: every publication fails (advertisingFailed, not denied).
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // Empty: ReceiverConnection.
        ServedConnection::Factory connections;
        // Empty: LocalInterface::enumerate at every use.
        std::function<std::vector<LocalInterface>()> interfaces;
        ReceiverClocks clocks;
    };

    // A pairing offer: the link's content and when the offer runs out (seconds since 1970).
    struct PairingOffer {
        PairingPayload payload;
        double expiresAt = 0;
    };

    // Starts nothing. Network work runs on `executor` (an io_context that outlives the server's
    // users; run it on threads of your own).
    static std::shared_ptr<ReceiverServer> make(asio::any_io_executor executor, StaticIdentity identity,
                                                ReceiverConfiguration configuration,
                                                std::shared_ptr<ScanLedger> ledger, Handlers handlers,
                                                Environment environment = {});

    ReceiverServer(Token, asio::any_io_executor executor, StaticIdentity identity,
                   ReceiverConfiguration configuration, std::shared_ptr<ScanLedger> ledger, Handlers handlers,
                   Environment environment);
    ReceiverServer(const ReceiverServer&) = delete;
    ReceiverServer& operator=(const ReceiverServer&) = delete;
    ~ReceiverServer() override;

    // Returns the bound port once the listener is ready; at once when running. Throws
    // ConnectionError: failed("start already in progress") while another start is pending,
    // failed(text) when the listener cannot be opened, timeout after startTimeout, closed when a
    // stop ends the start. Cancelling the waiting coroutine does not end the start.
    asio::awaitable<std::uint16_t> start();
    void stop();

    bool isRunning() const;
    // The bound port; 0 when not running.
    std::uint16_t port() const;
    // A pairing offer exists and has not expired.
    bool hasActivePairing() const;
    // Devices with a session.
    std::set<std::string> connectedDeviceIds() const;
    // Changes apply to what reads the configuration later; a running listener is not rebuilt.
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>& change);

    // A new one-time secret, replacing any earlier offer. The first 8 hosts are carried.
    PairingOffer makePairingPayload(std::vector<std::string> hosts, double lifetime);
    void cancelPairing();
    // Pushes a fresh state to every session.
    void broadcastState();
    // Ends every connection of the device with the bye reason.
    void removeDevice(std::span<const std::uint8_t> publicKey, ByeReason reason);

    // Started connection, approval and scan tasks that have not finished.
    std::int64_t activeTasks() const;

    // ReceiverHost.
    const StaticIdentity& identity() const override { return identity_; }
    const ReceiverHandlers& handlers() const override { return handlers_; }
    ScanLedger& ledger() const override { return *ledger_; }
    KeyedAsyncLock& deviceLocks() const override { return *deviceLocks_; }
    asio::any_io_executor executor() const override { return executor_; }
    const ReceiverClocks& clocks() const override { return environment_.clocks; }
    ReceiverConfiguration configuration() const override;
    std::vector<LocalInterface> interfaces() const override;
    void emit(ReceiverEvent event) override;
    void recordHandshakeFailure(const std::string& source) override;
    std::optional<Bytes> activePairingSecret() const override;
    bool claimPairingSecret(std::span<const std::uint8_t> secret) override;
    void observeDeviceKey(std::span<const std::uint8_t> publicKey) override;
    bool nameAlreadyPaired(const std::string& name, std::span<const std::uint8_t> askingKey) const override;
    void notePendingRemoteStatic(const ServedConnection& connection,
                                 std::span<const std::uint8_t> key) override;
    void markPendingInApproval(const ServedConnection& connection) override;
    SessionAdmission admitSession(const ServedConnection& connection, const std::string& deviceId) override;
    void removeConnection(const ServedConnection& connection) override;
    TokenBucket::Outcome takeScanToken(const std::string& deviceId) override;
    void taskStarted() override;
    void taskFinished() override;

    // A connection not yet in a session.
    struct PendingEntry {
        std::shared_ptr<ServedConnection> connection;
        std::string source;
        // Waiting for the user's approval: evicted last.
        bool inApproval = false;
        std::optional<Bytes> remoteStatic;
    };

    // The entry to evict: the first not in approval, else the first; none when empty.
    static const PendingEntry* pendingVictim(const std::vector<const PendingEntry*>& entries);

  private:
    struct State;

    struct Admission {
        enum class Outcome { admitted, refused, stale };
        Outcome outcome = Outcome::stale;
        std::string reason;
        std::vector<std::shared_ptr<ServedConnection>> evicted;
    };

    void beginStart(Continuation<std::exception_ptr, std::uint16_t> continuation);
    void openListener(std::optional<std::uint16_t> portOverride);
    void listenerStateChanged(const std::shared_ptr<ReceiverListener>& listener,
                              const ReceiverListener::StateChange& change, std::uint16_t port,
                              std::int64_t generation);
    void finishStart(std::int64_t generation, std::uint16_t port, std::exception_ptr error);
    void stopWithError(std::optional<std::string> reason);
    void advertise(std::int64_t generation, std::uint16_t port);

    void accept(std::shared_ptr<ConnectionTransport> transport, std::int64_t generation);
    Admission admit(State& state, std::int64_t generation, const std::string& source,
                    const std::shared_ptr<ServedConnection>& connection);
    asio::awaitable<void> connectionTask(std::shared_ptr<ServedConnection> connection, ActiveTask task);

    const asio::any_io_executor executor_;
    const StaticIdentity identity_;
    const std::shared_ptr<ScanLedger> ledger_;
    const Handlers handlers_;
    const Environment environment_;
    const std::shared_ptr<KeyedAsyncLock> deviceLocks_;
    // "dev.uzuvazi.vidurido.listener" and "dev.uzuvazi.vidurido.receiver-events".
    const ConnectionStrand listenerQueue_;
    const ConnectionStrand eventQueue_;
    std::unique_ptr<Protected<State>> state_;
};

} // namespace vantorel
