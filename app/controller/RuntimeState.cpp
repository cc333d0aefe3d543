/*
 * Detects changes to the phone-visible values by comparing signatures taken before and after a
 * change, under one lock.
 */
#include "app/controller/RuntimeState.h"

#include "core/base/RawValueEnum.h"

namespace vantorel {

// Fields left out here change silently: flipping paused alters the signature, flipping only
// selfTargetAllowed does not. No issue is an empty string.
std::array<std::string, 5> RuntimeState::Values::stateSignature() const {
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    return {flag(paused), std::string(rawValue(configuration.mode)),
            flag(configuration.outputTemplate.containsQuantity()), flag(accessibilityTrusted),
            receiverIssue ? std::string(rawValue(*receiverIssue)) : std::string()};
}

PipelineEnvironment::Values RuntimeState::Values::forPipeline() const {
    return {configuration, paused, selfTargetAllowed};
}

bool RuntimeState::update(const std::function<void(Values&)>& change) {
    return values_.withLock([&](Values& values) {
        auto before = values.stateSignature();
        change(values);
        return values.stateSignature() != before;
    });
}

void RuntimeState::update(const std::function<void(Values&)>& change,
                          const std::function<void()>& broadcast) {
    // The inner update has released the lock by now, so `broadcast` may read the state.
    if (update(change) && broadcast) {
        broadcast();
    }
}

} // namespace vantorel
