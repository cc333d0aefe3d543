#pragma once

#include "protocol/ledger/ScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/LocalInterface.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverEvent.h"
#include "protocol/receiver/ReceiverHandlers.h"
#include "protocol/receiver/TokenBucket.h"
#include "protocol/support/ContinuousClock.h"
#include "protocol/support/KeyedAsyncLock.h"
#include "protocol/wire/ByteEncoding.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

class ServedConnection;

// What a receiver connection may ask of its server. ReceiverServer is the live one; a
// connection's own tests may fake it. Every call may come from any thread or coroutine, returns
// at once, and takes the server's state lock at most for its own duration: never call one while
// holding a lock of your own that the server could wait for.
class ReceiverHost {
  public:
    struct SessionAdmission {
        enum class Outcome {
            admitted,
            // Admitted; `replaced` is the older session of the same device, for the caller to end.
            admittedReplacing,
            // maxSessions other devices have sessions.
            tooManySessions,
            // The server is not running or no longer knows this connection.
            notAdmitted,
        };
        Outcome outcome = Outcome::notAdmitted;
        std::shared_ptr<ServedConnection> replaced;
    };

    // Counts one running connection, approval or scan task in activeTasks from construction
    // (before the task starts) to destruction (when it ends). Move it into the task.
    class ActiveTask {
      public:
        explicit ActiveTask(std::shared_ptr<ReceiverHost> host) : host_(std::move(host)) {
            if (host_) {
                host_->taskStarted();
            }
        }
        ActiveTask(ActiveTask&& other) noexcept = default;
        ActiveTask& operator=(ActiveTask&&) = delete;
        ActiveTask(const ActiveTask&) = delete;
        ActiveTask& operator=(const ActiveTask&) = delete;
        ~ActiveTask() {
            if (host_) {
                host_->taskFinished();
            }
        }

      private:
        std::shared_ptr<ReceiverHost> host_;
    };

    virtual ~ReceiverHost() = default;

    // Set once.
    virtual const StaticIdentity& identity() const = 0;
    virtual const ReceiverHandlers& handlers() const = 0;
    virtual ScanLedger& ledger() const = 0;
    // One lock per device id around the handling of each scan.
    virtual KeyedAsyncLock& deviceLocks() const = 0;
    // The io executor that the server's tasks run on.
    virtual asio::any_io_executor executor() const = 0;
    virtual const ReceiverClocks& clocks() const = 0;

    // A copy of the current configuration.
    virtual ReceiverConfiguration configuration() const = 0;
    // This machine's interfaces now, for the local-peer test.
    virtual std::vector<LocalInterface> interfaces() const = 0;

    // Queues the event for the app; never blocks and never calls the app on this stack.
    virtual void emit(ReceiverEvent event) = 0;

    // One handshake failure for the source, at the continuous clock's now, in a window of the
    // configured throttleWindow.
    virtual void recordHandshakeFailure(const std::string& source) = 0;

    // The offered pairing secret while it has not expired.
    virtual std::optional<Bytes> activePairingSecret() const = 0;
    // Withdraws the offer when it is still open and its secret is exactly `secret`; returns
    // whether it did (one approval attempt per offer).
    virtual bool claimPairingSecret(std::span<const std::uint8_t> secret) = 0;
    // A device that resumed or paired through this server (the duplicate-name test).
    virtual void observeDeviceKey(std::span<const std::uint8_t> publicKey) = 0;
    // Whether another trusted, not removed device seen by this server has this name, ignoring
    // case. Calls Handlers::trustedDevice outside the lock.
    virtual bool nameAlreadyPaired(const std::string& name,
                                   std::span<const std::uint8_t> askingKey) const = 0;

    // The pending-table bookkeeping of a connection that has not reached its session.
    virtual void notePendingRemoteStatic(const ServedConnection& connection,
                                         std::span<const std::uint8_t> key) = 0;
    virtual void markPendingInApproval(const ServedConnection& connection) = 0;
    // Makes the connection the session of the device (one per device, at most maxSessions).
    virtual SessionAdmission admitSession(const ServedConnection& connection,
                                          const std::string& deviceId) = 0;
    // Forgets the connection everywhere.
    virtual void removeConnection(const ServedConnection& connection) = 0;

    // Takes one token of the device's scan-rate bucket (rateBurst, rateRefillPerSecond; shared
    // by all its connections and kept across reconnections). Refused: retryAfter is the wait.
    virtual TokenBucket::Outcome takeScanToken(const std::string& deviceId) = 0;

    // activeTasks bookkeeping; use ActiveTask.
    virtual void taskStarted() = 0;
    virtual void taskFinished() = 0;
};

} // namespace vantorel
