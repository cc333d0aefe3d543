#include "app/desktop/x11/KeyboardTurn.h"

namespace vantorel {

void KeyboardTurn::setDrain(Drain drain) {
    const std::lock_guard guard(lock_);
    drain_ = std::move(drain);
}

void KeyboardTurn::setReachesPopups(std::function<bool()> reaches) {
    const std::lock_guard guard(lock_);
    reaches_ = std::move(reaches);
}

bool KeyboardTurn::reachesPopups() const {
    std::function<bool()> reaches;
    {
        const std::lock_guard guard(lock_);
        reaches = reaches_;
    }
    return !reaches || reaches();
}

bool KeyboardTurn::held() const {
    {
        const std::lock_guard guard(lock_);
        if (!held_) {
            return false;
        }
    }
    return reachesPopups();
}

bool KeyboardTurn::beginPost() {
    // Asked before the lock: the answer comes from the desktop's watchers.
    const bool reaches = reachesPopups();
    const std::lock_guard guard(lock_);
    if (held_ && reaches) {
        return false;
    }
    posting_ = true;
    sentSinceDrain_ = true;
    return true;
}

void KeyboardTurn::endPost() {
    {
        const std::lock_guard guard(lock_);
        posting_ = false;
    }
    idle_.notify_all();
}

void KeyboardTurn::hold(std::chrono::milliseconds postWait, std::chrono::milliseconds drainWait) {
    const bool reaches = reachesPopups();
    Drain drain;
    {
        std::unique_lock guard(lock_);
        held_ = true;
        if (!reaches) {
            return;
        }
        idle_.wait_for(guard, postWait, [this] { return !posting_; });
        if (!sentSinceDrain_) {
            return;
        }
        sentSinceDrain_ = false;
        drain = drain_;
    }
    // Outside the lock: a post that outlived the wait must not hang on it.
    if (drain) {
        drain(std::chrono::steady_clock::now() + drainWait);
    }
}

void KeyboardTurn::release() {
    const std::lock_guard guard(lock_);
    held_ = false;
}

} // namespace vantorel
