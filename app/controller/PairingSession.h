#pragma once

#include "core/base/Uuid.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// One pairing offer as the pairing sheet shows it. Only the controller moves its phase; the
// sheet renders the QR code from the link. GUI thread only.
class PairingSession final : public QObject {
    Q_OBJECT

  public:
    enum class Phase {
        paired,
        preparing,
        showingCode,
        waitingForApproval,
        declined,
        expired,
        failed,
        saveFailed
    };

    PairingSession() : id_(Uuid::random()) {}

    const Uuid& id() const { return id_; }
    Phase phase() const { return phase_; }
    // The paired phone's name; set with the paired phase.
    const std::string& pairedName() const { return pairedName_; }
    void setPhase(Phase phase);
    void setPaired(std::string deviceName);
    // Declined because nobody answered the approval in time, not by the user; set while waiting
    // for approval, kept by the declined phase and cleared by any other.
    bool approvalExpired() const { return approvalExpired_; }
    void setApprovalExpired();

    const std::optional<std::string>& link() const { return link_; }
    // Seconds since 1970.
    std::optional<double> expiresAt() const { return expiresAt_; }
    const std::vector<std::string>& hosts() const { return hosts_; }
    std::uint16_t port() const { return port_; }
    // A fresh code, all at once.
    void showCode(std::string link, double expiresAt, std::vector<std::string> hosts, std::uint16_t port);

  signals:
    void phaseChanged();
    void codeChanged();

  private:
    Uuid id_;
    Phase phase_ = Phase::preparing;
    std::string pairedName_;
    bool approvalExpired_ = false;
    std::optional<std::string> link_;
    std::optional<double> expiresAt_;
    std::vector<std::string> hosts_;
    std::uint16_t port_ = 0;
};

} // namespace vantorel
