#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vantorel {

// Who has the keyboard between the typing and this app's own popups. A popup about to grab it
// holds the turn: no post starts after that, and the popup waits (a bounded time) for the post
// under way and for the keys already sent to reach the app they were meant for; otherwise keys
// on their way would land in the popup while the phone hears them counted. Thread-safe: posts
// come from the output run's thread, holds from the GUI thread.
class KeyboardTurn {
  public:
    // Waits, until `deadline`, for the keys sent since the last drain to reach their app.
    using Drain = std::function<void(std::chrono::steady_clock::time_point deadline)>;

    // How long a popup waits for the post under way: a post that needs the GUI thread (a
    // paste) cannot end while it waits.
    static constexpr std::chrono::milliseconds postLimit{500};
    // How long it waits for the keys sent to arrive.
    static constexpr std::chrono::milliseconds drainLimit{1000};

    void setDrain(Drain drain);
    // Whether keys sent now could reach a popup of this app at all (on Wayland, only while an X
    // window has the keyboard); without it, always. Asked from both threads.
    void setReachesPopups(std::function<bool()> reaches);

    // Whether a popup of this app holds the keyboard or is about to, and keys could reach it.
    bool held() const;
    // False while the turn is held: the key must not go out. Otherwise a post is under way
    // until endPost().
    bool beginPost();
    void endPost();

    // Inside a post whose key waits long before it goes (a paste waits for the clipboard):
    // whether the key may go now. While it goes, until keyGone(), a hold waits for it beyond
    // its limit, so that the drain comes after the key.
    bool keyMayGo();
    void keyGone();

    // Holds the turn, then waits for the post under way and drains what was sent. Returns
    // once the keys sent are known to have arrived, or the limits ran out.
    void hold(std::chrono::milliseconds postWait = postLimit,
              std::chrono::milliseconds drainWait = drainLimit) {
        if (beginHold()) {
            awaitKeys(postWait, drainWait);
        }
    }
    // The two halves of hold(), for a holder that must not stop while it waits (the GUI
    // thread): true when keys may be on their way, to be waited for with awaitKeys().
    bool beginHold();
    void awaitKeys(std::chrono::milliseconds postWait = postLimit,
                   std::chrono::milliseconds drainWait = drainLimit);
    void release();

  private:
    bool reachesPopups() const;
    // Marks `busy` (a post, or its late key) unless a popup holds the turn where keys reach it;
    // a post counts as keys sent since the last drain.
    bool claim(bool& busy, bool sends);
    void unclaim(bool& busy);

    mutable std::mutex lock_;
    std::condition_variable idle_;
    bool held_ = false;
    bool heldWhereKeysReach_ = false;
    bool posting_ = false;
    bool keyGoing_ = false;
    // Keys went out since the last drain.
    bool sentSinceDrain_ = false;
    Drain drain_;
    std::function<bool()> reaches_;
};

} // namespace vantorel
