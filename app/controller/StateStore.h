#pragma once

#include "app/controller/PersistedState.h"
#include "app/controller/SerialQueue.h"
#include "app/runtime/Locked.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// Keeps `state.json` for the controller: loads it once, then writes the newest copy it is
// handed, debounced, on its own serial queue. A save that fails keeps its copy and tries
// again later, so history is never dropped because the disk said no once.
class StateStore {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* queueLabel = "dev.uzuvazi.vidurido.mac.state";
    // Retries after failed saves back off from the debounce up to this.
    static constexpr std::chrono::milliseconds maxRetryDelay{60'000};

    // Creates no folder and reads no file. `timeline` and `now` are for tests.
    StateStore(std::filesystem::path url, std::chrono::milliseconds debounce,
               std::shared_ptr<QueueTimeline> timeline = nullptr,
               WallClock now = std::chrono::system_clock::now);
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    const std::filesystem::path& url() const { return url_; }
    // Where saves run; work queued here runs after every save queued before it.
    SerialQueue& queue() { return queue_; }

    // The stored state, or the empty one. A file that is there but cannot be read or decoded,
    // or comes from a newer version, is logged and moved aside. Never fails.
    PersistedState load();
    // Keeps `state` as the copy to save and makes sure a save is scheduled; returns at once.
    void update(PersistedState state);
    // Writes the pending copy now, on the queue, and returns when it is on disk or failed.
    void flush();

    // The writer of `state.json`.
    static std::string encode(const PersistedState& state);

  private:
    struct Pending {
        std::optional<PersistedState> state;
        bool scheduled = false;
    };

    void scheduleSave(std::chrono::milliseconds delay);
    void save();
    void moveAside(const char* reason, const std::string& description, long code);
    // True when nothing unreadable stands at `url_` any more.
    bool clearDamagedFile(std::string& description, long& code);
    void saveFailed(PersistedState copy, const std::string& description, long code);

    const std::filesystem::path url_;
    const std::chrono::milliseconds debounce_;
    const WallClock now_;
    Locked<Pending> pending_;
    // A damaged file that could not be moved aside: saving would destroy it.
    std::atomic<bool> damagedFileInPlace_ = false;
    // Touched only on the queue.
    int failedSaves_ = 0;
    // Last: its destructor runs the saves already queued while everything above still lives.
    SerialQueue queue_;
};

} // namespace vantorel
