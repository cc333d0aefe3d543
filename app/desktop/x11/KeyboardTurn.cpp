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
    return claim(posting_, true);
}

void KeyboardTurn::endPost() {
    unclaim(posting_);
}

bool KeyboardTurn::keyMayGo() {
    return claim(keyGoing_, false);
}

void KeyboardTurn::keyGone() {
    unclaim(keyGoing_);
}

bool KeyboardTurn::claim(bool& busy, bool sends) {
    // Asked before the lock: the answer comes from the desktop's watchers.
    const bool reaches = reachesPopups();
    const std::lock_guard guard(lock_);
    if (held_ && reaches) {
        return false;
    }
    busy = true;
    sentSinceDrain_ = sentSinceDrain_ || sends;
    return true;
}

void KeyboardTurn::unclaim(bool& busy) {
    {
        const std::lock_guard guard(lock_);
        busy = false;
    }
    idle_.notify_all();
}

bool KeyboardTurn::beginHold() {
    const bool reaches = reachesPopups();
    const std::lock_guard guard(lock_);
    held_ = true;
    heldWhereKeysReach_ = reaches;
    return reaches && (posting_ || (sentSinceDrain_ && drain_));
}

void KeyboardTurn::awaitKeys(std::chrono::milliseconds postWait, std::chrono::milliseconds drainWait) {
    Drain drain;
    {
        std::unique_lock guard(lock_);
        if (!heldWhereKeysReach_) {
            return;
        }
        idle_.wait_for(guard, postWait, [this] { return !posting_; });
        // A key that was let go is on its way out now: the drain must come after it.
        idle_.wait(guard, [this] { return !keyGoing_; });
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
