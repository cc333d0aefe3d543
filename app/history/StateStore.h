#pragma once

#include "app/history/PersistedState.h"
#include "app/history/ScanJournal.h"
#include "app/runtime/Locked.h"
#include "app/runtime/SerialQueue.h"
#include "core/base/FileSystem.h"
#include "core/base/TimeZone.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// Keeps `state.json` for the controller: loads it once, then writes the newest copy it is
// handed, debounced, on its own serial queue. A save that fails keeps its copy and tries
// again later, so history is never dropped because the disk said no once. Each log entry is
// also journaled, synced, the moment it is made: a kill within the debounce loses nothing.
class StateStore {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* queueLabel = "dev.uzuvazi.vidurido.mac.state";
    // Retries after failed saves back off from the debounce up to this.
    static constexpr std::chrono::milliseconds maxRetryDelay{60'000};

    // Creates no folder and reads no file. `timeline`, `now`, `journal` and `fileSystem` are for
    // tests.
    StateStore(std::filesystem::path url, std::chrono::milliseconds debounce,
               std::shared_ptr<QueueTimeline> timeline = nullptr,
               WallClock now = std::chrono::system_clock::now, ScanJournal::Options journal = {},
               std::shared_ptr<FileSystem> fileSystem = FileSystem::live());
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    const std::filesystem::path& url() const { return url_; }
    // Where saves run; work queued here runs after every save queued before it.
    SerialQueue& queue() { return queue_; }

    // The stored state, or the empty one. A file that is there but cannot be decoded, or comes
    // from a newer version, or is no file, is logged and moved aside; one that cannot be read is
    // kept as it is, and nothing saved over it in this run. Entries journaled but not
    // saved are recorded into it (their totals counted in `zone`) and saved soon; every entry
    // the journal held, saved or not, goes to `journaled` in the order written. Never fails.
    // With `heldSave` the save of what was recorded waits for releaseLoadSave: a start settles
    // the ledger's notes from the journaled entries before a save may let their lines go.
    PersistedState load(const TimeZone& zone = TimeZone::current(),
                        std::vector<JournaledEntry>* journaled = nullptr, bool heldSave = false);
    // The save a load held: at once where it folded back entries of a cleared log, else after
    // the debounce. Nothing when none was held.
    void releaseLoadSave();
    // The saved entries the load's replay of the journal pushed out of the full log: until the
    // start has settled their notes, nothing else holds them.
    std::vector<LogEntry> takeDroppedAtLoad();
    // Keeps `state` as the copy to save and makes sure a save is scheduled; returns at once. A
    // copy whose log is empty where the last one's was not clears the log: the journal copies
    // set aside unread hold entries from before, which do not come back to it once read.
    void update(PersistedState state);
    // As update, for a copy that now holds the journaled entry `entryId`: once the copy is
    // saved the journal lets the entry go.
    void update(PersistedState state, const Uuid& entryId);
    // Work that must be done before a copy is on disk (none: nothing), given with the copy: it
    // runs on the queue, before the save that takes the copy writes it, even when that save then
    // fails.
    void update(PersistedState state, std::function<void()> first);
    void update(PersistedState state, const Uuid& entryId, std::function<void()> first);
    // Journals an entry with the place of the CSV row it owes, synced, from any thread; throws
    // PosixError when it is not on disk.
    void journal(const LogEntry& entry, const std::optional<CSVRowPlace>& row = std::nullopt);
    // What the CSV log tells the journal of the rows it writes after their lines: until a row
    // is known to be in its file, its line outlives every save and start, and a save keeps a
    // row still owed apart from the journal with only what it needs.
    CSVRowJournal& rowJournal() { return journal_; }
    // Called on the store's queue when saves start failing (once a run of failures).
    void setFailureHandler(std::function<void()> handler) { failureHandler_.store(std::move(handler)); }

    // The journal beside `state.json`.
    static std::filesystem::path journalFile(const std::filesystem::path& stateFile);
    // Writes the pending copy now, on the queue, and returns when it is on disk or failed.
    void flush();
    // As flush, without waiting: `done` runs on the queue once the copy is on disk or failed.
    void flushThen(std::function<void()> done);

    // The writer of `state.json`.
    static std::string encode(const PersistedState& state);

  private:
    struct Pending {
        std::optional<PersistedState> state;
        // Journaled entries `state` holds.
        std::vector<Uuid> folded;
        // What must be done before `state` is written.
        std::vector<std::function<void()>> first;
        bool scheduled = false;
        // How many entries the last copy's log held: one emptied since was cleared.
        std::size_t logSize = 0;
        // The journal copies set aside before the log was last cleared, still unread.
        std::vector<std::string> clearedCopies;
    };

    PersistedState loadDocument();
    void scheduleSave(std::chrono::milliseconds delay);
    void save();
    void settleJournal();
    void moveAside(const char* reason, const std::string& description, long code);
    // True when nothing unreadable stands at `url_` any more.
    bool clearDamagedFile(std::string& description, long& code);
    void saveFailed(PersistedState copy, std::vector<Uuid> folded, const std::string& description, long code);

    const std::filesystem::path url_;
    const std::shared_ptr<FileSystem> fileSystem_;
    const std::chrono::milliseconds debounce_;
    const WallClock now_;
    Locked<Pending> pending_;
    // A damaged file that could not be moved aside: saving would destroy it.
    std::atomic<bool> damagedFileInPlace_ = false;
    // The errno of a read of the file that failed at the start: it stays, never saved over.
    std::atomic<int> unreadFile_ = 0;
    enum class HeldSave { none, debounced, now };
    std::atomic<HeldSave> heldSave_ = HeldSave::none;
    std::vector<LogEntry> droppedAtLoad_; // load's, on the thread that loads
    // Touched only on the queue.
    int failedSaves_ = 0;
    // Journaled entries a saved document holds that the journal may still hold too: a failed
    // trim leaves them there, as does a row still owed, and every later document names them
    // until a trim lets them go.
    std::vector<Uuid> untrimmed_;
    Locked<std::function<void()>> failureHandler_;
    ScanJournal journal_;
    // Last: its destructor runs the saves already queued while everything above still lives.
    SerialQueue queue_;
};

} // namespace vantorel
