/*
 * Takes a pairing session from its first code to expiry or cancellation. startPairing makes the
 * session current, asks for the receiver and waits for its start; beginPairing then obtains an
 * offer, shows it and sets the expiry timer. Expiry and cancellation end in ensureReceiver, so a
 * receiver nobody needs can stop.
 */
#include "app/controller/ReceiverController.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

void ReceiverController::startPairing(std::function<void()> done) {
    if (!done) {
        done = [] {};
    }
    if (pairing_ && (pairing_->phase() == PairingSession::Phase::showingCode ||
                     pairing_->phase() == PairingSession::Phase::waitingForApproval)) {
        done();
        return;
    }
    auto session = std::make_shared<PairingSession>();
    // Must come before ensureReceiver, which looks at pairing_ to decide whether the receiver is
    // needed.
    setPairing(session);
    ensureReceiver();
    whenStartFinished([this, session, done = std::move(done)] {
        // The session may have been cancelled or replaced during the wait; then only `done` runs.
        if (pairing_ == session) {
            if (server_ && server_->isRunning()) {
                beginPairing(session);
            } else {
                session->setPhase(PairingSession::Phase::failed);
            }
        }
        done();
    });
}

void ReceiverController::beginPairing(const std::shared_ptr<PairingSession>& session) {
    if (!server_ || !session) {
        return;
    }
    // A link copied from an earlier code is stale now.
    pairingClipboard_.clearIfUnchanged();
    std::vector<std::string> hosts = refreshNetworkAddresses();
    ReceiverServing::PairingOffer offer = server_->makePairingPayload(std::move(hosts), pairingLifetime);
    session->showCode(offer.payload.url(), offer.expiresAt, offer.payload.hosts, offer.payload.port);
    scheduleExpiry(session);
}

void ReceiverController::scheduleExpiry(const std::shared_ptr<PairingSession>& session) {
    const double seconds = std::max(0.0, session->expiresAt().value_or(0) - services_.clock->now());
    // Rounded up so the timer does not fire early: 1.2345 seconds becomes 1235 ms. A missing or
    // past expiry gives 0.
    const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
    expiryTask_ = services_.scheduler->schedule(
        delay, [this, weak = std::weak_ptr<PairingSession>(session)] { expirePairing(weak); });
}

void ReceiverController::expirePairing(const std::weak_ptr<PairingSession>& weak) {
    const std::shared_ptr<PairingSession> session = weak.lock();
    // A timer that outlived its session, or fires once a phone is waiting for approval, changes
    // nothing.
    if (!session || pairing_ != session || session->phase() != PairingSession::Phase::showingCode) {
        return;
    }
    session->setPhase(PairingSession::Phase::expired);
    if (server_) {
        server_->cancelPairing();
    }
    pairingClipboard_.clearIfUnchanged();
    ensureReceiver();
}

void ReceiverController::regeneratePairing() {
    if (!pairing_) {
        return;
    }
    if (server_ && server_->isRunning()) {
        beginPairing(pairing_);
        return;
    }
    // An expired pairing alone would make restartReceiver return without starting anything;
    // preparing counts as a need.
    pairing_->setPhase(PairingSession::Phase::preparing);
    restartReceiver();
}

void ReceiverController::cancelPairing() {
    expiryTask_.cancel();
    if (server_) {
        server_->cancelPairing();
    }
    pairingClipboard_.clearIfUnchanged();
    setPairing(nullptr);
    ensureReceiver();
}

} // namespace vantorel
