#include "app/devices/PendingApproval.h"

#include "core/base/Unicode.h"

#include <utility>

namespace vantorel {

PendingApproval::PendingApproval(PairingRequest request, bool duplicateName, double now)
    : id_(Uuid::random()), request_(std::move(request)), duplicateName_(duplicateName),
      deadline_(now + static_cast<double>(lifetime.count())) {}

void PendingApproval::setTypedCode(std::string text) {
    std::string previous = typedCode_;
    if (text != typedCode_) {
        typedCode_ = std::move(text);
        emit typedCodeChanged();
    }
    checkCode(previous);
}

void PendingApproval::checkCode(const std::string& previous) {
    std::string filtered = unicode::asciiDigits(typedCode_);
    if (filtered.size() > codeLength) {
        filtered.resize(codeLength);
    }
    if (filtered != typedCode_) {
        setTypedCode(std::move(filtered));
        return;
    }
    // Storing the same complete code again is not a new try; the right one waits for Allow.
    if (typedCode_.size() != codeLength || typedCode_ == previous ||
        typedCode_ == request_.verificationCode) {
        return;
    }
    ++wrongAttempts_;
    emit wrongAttemptsChanged();
    setTypedCode({});
    if (wrongAttempts_ >= maxWrongAttempts) {
        resolve(false);
    }
}

void PendingApproval::allowIfCodeMatches() {
    // A malformed code from the phone must never match an empty field.
    if (typedCode_.size() == codeLength && typedCode_ == request_.verificationCode) {
        resolve(true);
    }
}

void PendingApproval::resolve(bool allow) {
    if (!resolve_) {
        return;
    }
    // Cleared before it runs, so an answer given from inside it finds nothing to answer.
    std::function<void(bool)> answer = std::exchange(resolve_, {});
    emit pendingChanged();
    answer(allow);
}

void PendingApproval::setResolve(std::function<void(bool)> resolve) {
    resolve_ = std::move(resolve);
    emit pendingChanged();
}

} // namespace vantorel
