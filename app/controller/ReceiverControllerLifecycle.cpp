/*
 * Runs the receiver server only while something needs it. ensureReceiver weighs needsReceiver
 * against the current status, then starts the server at once or schedules a delayed stop. A start
 * finishes asynchronously: finishStart accepts its result only if startGeneration_ has not moved
 * on, then releases the callbacks whenStartFinished queued. A failed start schedules a retry,
 * which goes through restartReceiver and gives an open pairing a new code.
 */
#include "app/controller/ReceiverController.h"

#include "core/base/Log.h"

namespace vantorel {
namespace {

const Logger& receiverLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "receiver");
    return logger;
}

} // namespace

bool ReceiverController::needsReceiver() const {
    if (deviceStore_->hasActiveDevice()) {
        return true;
    }
    // An expired code does not count as a need, so the receiver may stop after expiry. A failed
    // pairing does count; otherwise the retry that receiverFailed schedules would find nothing to
    // do.
    if (pairing_) {
        switch (pairing_->phase()) {
        case PairingSession::Phase::preparing:
        case PairingSession::Phase::showingCode:
        case PairingSession::Phase::waitingForApproval:
        case PairingSession::Phase::failed:
            return true;
        default:
            break;
        }
    }
    return hasUndeliveredRemoval();
}

void ReceiverController::ensureReceiver() {
    if (!server_) {
        return;
    }
    if (needsReceiver()) {
        stopTask_.cancel();
        // A failed receiver with a retry pending is left to that retry; starting it here would cut
        // the retry delay short.
        if (receiverStatus_ == ReceiverStatus::stopped() ||
            (receiverStatus_ == ReceiverStatus::failed() && !restartTask_)) {
            startReceiver();
        }
        return;
    }
    // A stop already scheduled keeps its deadline, so repeated calls cannot push it back.
    if (receiverStatus_ == ReceiverStatus::stopped() || stopTask_) {
        return;
    }
    stopTask_ = services_.scheduler->schedule(stopDelay, [this] {
        // Dropping the handle from inside its own work is harmless: the work already ran.
        stopTask_ = {};
        if (!needsReceiver()) {
            stopReceiver();
        }
    });
}

void ReceiverController::startReceiver() {
    if (!server_ || startPending_) {
        return;
    }
    restartTask_.cancel();
    setReceiverStatus(ReceiverStatus::starting());
    setLocalNetworkBlocked(false);
    // If this start gets 5 and a stop raises the counter to 6, the late result carrying 5 is
    // dropped. Without that, a stopped receiver could be shown as listening.
    const std::uint64_t generation = ++startGeneration_;
    startPending_ = true;
    server_->start([lifetime = lifetime_, generation](ReceiverServing::StartResult result) {
        onController(lifetime, [generation, result = std::move(result)](ReceiverController& controller) {
            controller.finishStart(generation, result);
        });
    });
}

void ReceiverController::finishStart(std::uint64_t generation, const ReceiverServing::StartResult& result) {
    if (generation != startGeneration_) {
        return; // overtaken by a stop or a newer start
    }
    startPending_ = false;
    if (result.port) {
        setReceiverStatus(ReceiverStatus::listening(*result.port));
    } else {
        receiverLog().error("receiver did not start: " + result.error + " (code " +
                            std::to_string(result.code) + ")");
        receiverFailed();
    }
    // The list is emptied before its callbacks run, because a callback may restart the receiver
    // and queue a new waiter, which belongs to the next start.
    for (std::function<void()>& waiter : std::exchange(startWaiters_, {})) {
        waiter();
    }
}

// Runs `then` at once when no start is pending. It also runs after a failed or overtaken start, so
// a callback that needs the server must check isRunning itself.
void ReceiverController::whenStartFinished(std::function<void()> then) {
    if (!startPending_) {
        then();
        return;
    }
    startWaiters_.push_back(std::move(then));
}

void ReceiverController::stopReceiver() {
    ++startGeneration_;
    startPending_ = false;
    if (server_) {
        server_->stop();
    }
    setReceiverStatus(ReceiverStatus::stopped());
    setConnectedHosts({});
    updateKeepAwake();
    // Whoever waited for the overtaken start goes on with what is there now.
    for (std::function<void()>& waiter : std::exchange(startWaiters_, {})) {
        waiter();
    }
}

void ReceiverController::receiverFailed() {
    setReceiverStatus(ReceiverStatus::failed());
    refreshPhoneState([](RuntimeState::Values& values) { values.receiverIssue = AckReason::receiverError; });
    if (pairing_ && (pairing_->phase() == PairingSession::Phase::preparing ||
                     pairing_->phase() == PairingSession::Phase::showingCode)) {
        pairing_->setPhase(PairingSession::Phase::failed);
    }
    restartTask_ = services_.scheduler->schedule(retryDelay, [this] {
        // Cleared first: a handle left set would keep ensureReceiver from starting a failed
        // receiver.
        restartTask_ = {};
        if (receiverStatus_ == ReceiverStatus::failed() && needsReceiver()) {
            restartReceiver();
        }
    });
}

void ReceiverController::restartReceiver(std::function<void()> done) {
    if (!done) {
        done = [] {};
    }
    if (!server_ || !needsReceiver()) {
        done();
        return;
    }
    // Waiters run on the GUI thread after the controller checked its generation, so `this`
    // is alive whenever they run.
    whenStartFinished([this, done = std::move(done)]() mutable {
        stopReceiver();
        startReceiver();
        // Queued only after startReceiver, so it waits for the new start; stopReceiver would
        // already have released it had it been queued earlier.
        whenStartFinished([this, done = std::move(done)] {
            // A pairing waiting for approval is left alone; the phases listed here get a fresh
            // code.
            if (pairing_ && server_ && server_->isRunning()) {
                switch (pairing_->phase()) {
                case PairingSession::Phase::preparing:
                case PairingSession::Phase::showingCode:
                case PairingSession::Phase::expired:
                case PairingSession::Phase::failed:
                    beginPairing(pairing_);
                    break;
                default:
                    break;
                }
            }
            done();
        });
    });
}

void ReceiverController::refreshPhoneState(const std::function<void(RuntimeState::Values&)>& change) {
    updateRuntime(change);
}

void ReceiverController::updateKeepAwake() {
    keepAwake_->update(!connectedHosts_.empty(), settings_.keepAwakeWhileConnected);
}

} // namespace vantorel
