/*
 * Answers the pipeline's questions from live sources at each call and caches nothing, so a changed
 * setting or device counts from the next question on.
 */
#include "app/controller/LiveEnvironment.h"

#include <unistd.h>

namespace vantorel {

PipelineEnvironment::Values LiveEnvironment::runtimeValues() const {
    return runtime_.read([](const RuntimeState::Values& values) { return values.forPipeline(); });
}

bool LiveEnvironment::paused() const {
    return runtime_.read([](const RuntimeState::Values& values) { return values.paused; });
}

bool LiveEnvironment::selfTargetAllowed() const {
    return runtime_.read([](const RuntimeState::Values& values) { return values.selfTargetAllowed; });
}

// A device passes only if its record exists, is enabled and carries no removal date. Without a
// lookup every device is refused.
bool LiveEnvironment::checkDevice(const Bytes& publicKey) const {
    if (!devices_) {
        return false;
    }
    std::optional<TrustedDevice> device = devices_(publicKey);
    return device && device->enabled && !device->removedAt;
}

std::int32_t LiveEnvironment::ownProcessID() const {
    return static_cast<std::int32_t>(::getpid());
}

} // namespace vantorel
