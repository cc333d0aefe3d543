/*
 * Keeps the pairing phase and the data shown with it, and signals only real phase changes.
 */
#include "app/controller/PairingSession.h"

namespace vantorel {

void PairingSession::setPhase(Phase phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
    // An expiry noted while waiting survives only the move to declined.
    if (phase != Phase::declined) {
        approvalExpired_ = false;
    }
    emit phaseChanged();
}

void PairingSession::setApprovalExpired() {
    if (phase_ == Phase::waitingForApproval) {
        approvalExpired_ = true;
    }
}

void PairingSession::setPaired(std::string deviceName) {
    // Compares the name too, so a different device pairing in the same phase is still announced.
    if (phase_ == Phase::paired && pairedName_ == deviceName) {
        return;
    }
    phase_ = Phase::paired;
    approvalExpired_ = false;
    pairedName_ = std::move(deviceName);
    emit phaseChanged();
}

void PairingSession::showCode(std::string link, double expiresAt, std::vector<std::string> hosts,
                              std::uint16_t port) {
    link_ = std::move(link);
    expiresAt_ = expiresAt;
    hosts_ = std::move(hosts);
    port_ = port;
    emit codeChanged();
    // Comes last, so listeners to the phase find the new code stored.
    setPhase(Phase::showingCode);
}

} // namespace vantorel
