#pragma once

#include "core/base/Uuid.h"
#include "protocol/pairing/PairingRequest.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <string>

namespace vantorel {

// One phone's request to pair, as the approval window shows and edits it: the user types the
// code the phone shows and confirms with Allow; three wrong codes deny it. GUI thread only.
class PendingApproval final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds lifetime{60};
    static constexpr int maxWrongAttempts = 3;
    static constexpr std::size_t codeLength = 6;

    // `now` in seconds since 1970.
    PendingApproval(PairingRequest request, bool duplicateName, double now);

    const Uuid& id() const { return id_; }
    const PairingRequest& request() const { return request_; }
    // Another paired phone already has this name.
    bool duplicateName() const { return duplicateName_; }
    // When the request times out, in seconds since 1970.
    double deadline() const { return deadline_; }

    const std::string& typedCode() const { return typedCode_; }
    // Every edit of the code field lands here. Keeps the first six digits (as ASCII) and drops
    // the rest; a complete wrong code counts a try and clears the field.
    void setTypedCode(std::string text);
    int wrongAttempts() const { return wrongAttempts_; }

    // Whether the caller still waits for an answer.
    bool isPending() const { return static_cast<bool>(resolve_); }
    // Answers the caller, once: later calls do nothing.
    void resolve(bool allow);
    // Allows the phone when the typed code is the phone's; nothing otherwise.
    void allowIfCodeMatches();

  signals:
    void typedCodeChanged();
    void wrongAttemptsChanged();
    void pendingChanged();

  private:
    friend class ApprovalCenter;
    void setResolve(std::function<void(bool)> resolve);
    void checkCode(const std::string& previous);

    Uuid id_;
    PairingRequest request_;
    bool duplicateName_;
    double deadline_;
    std::string typedCode_;
    int wrongAttempts_ = 0;
    std::function<void(bool)> resolve_;
};

} // namespace vantorel
