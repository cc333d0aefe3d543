/*
 * Turns repeated updates into at most one activity held from the provider, ending the old one
 * before another begins and the last one on destruction.
 */
#include "app/services/KeepAwake.h"

namespace vantorel {

KeepAwake::KeepAwake(std::shared_ptr<ActivityProviding> provider) : provider_(std::move(provider)) {}

KeepAwake::~KeepAwake() {
    update(false, preventsSleep_);
}

void KeepAwake::update(bool active, bool preventSleep) {
    // A changed preventSleep falls through, because the held activity has to be replaced.
    if (active && token_ && preventsSleep_ == preventSleep) {
        return;
    }
    if (token_) {
        provider_->endActivity(*token_);
        token_.reset();
    }
    if (!active) {
        return;
    }
    token_ = provider_->beginActivity(preventSleep ? ActivityProviding::userInitiated
                                                   : ActivityProviding::userInitiatedAllowingIdleSystemSleep,
                                      reason);
    preventsSleep_ = preventSleep;
}

} // namespace vantorel
