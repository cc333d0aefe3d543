/*
 * Hands out a token for each activity and keeps its lock, if it has one, in a map under that token
 * until the activity ends.
 */
#include "app/services/LogindActivityProvider.h"

#include "core/base/Log.h"

namespace vantorel {

LogindActivityProvider::LogindActivityProvider(std::string appName, std::string busAddress)
    : appName_(std::move(appName)), busAddress_(std::move(busAddress)) {}

ActivityProviding::Token LogindActivityProvider::beginActivity(std::uint64_t options,
                                                               const std::string& reason) {
    std::optional<LogindInhibitLock> lock;
    if ((options & idleSystemSleepDisabled) != 0) {
        try {
            lock = LogindInhibitLock::acquire("idle", appName_, reason, "block", busAddress_);
        } catch (const LogindError& error) {
            static const Logger log("dev.uzuvazi.vidurido.mac", "system");
            log.error(std::string("keep-awake failed: ") + error.what());
        }
    }
    // A token is given out even without a lock, so callers end each activity the same way.
    const Token token = nextToken_++;
    activities_.emplace(token, std::move(lock));
    return token;
}

void LogindActivityProvider::endActivity(Token token) {
    // Erasing destroys the stored lock; an unknown token changes nothing.
    activities_.erase(token);
}

} // namespace vantorel
