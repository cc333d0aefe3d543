#pragma once

#include "support/SimulatedFileSystem.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::testing {

// Checks a durable store's promise at every point a power cut could hit it, rather than at the
// few a test names. It runs a workload once on a simulated disk, keeping the disk as it stood
// after each call that changed it. Then for each of those crash points and each state the cut
// may leave (SimulatedFileSystem::powerCuts) it restores that disk and runs the checker: the
// store's start, its repair, and the assertions of what was promised by then. Each state is
// also started with one fault injected: every read, write, sync and open the clean start made,
// failing in turn (reads with EIO, syncs once with EIO, opens refused, writes out of space);
// after such a start the fault is mended and the checker runs again, for nothing may have been
// emptied or lost meanwhile. After each start the power is cut once more, for what the start
// left must itself be durable.
//
// Equal disks are checked once, at the latest crash point that leaves them: promises only ever
// accumulate, so that one asks the most.
//
// How much: by default every crash point, the states a representative cut leaves (a bounded
// choice of each file's unsynced writes reaching the disk), and an even spread of the faulted
// starts (Options::quickFaultedStarts), which is deterministic. VANTOREL_CRASH_POINTS=full takes
// every subset of a file's unsynced writes and every tear, runs every faulted start, cuts the
// power after each start in every way it may fall, and cuts it after each call of a faulted
// start too, in an order its seed gives (full:<seed>, else a random one, printed), until
// Options::fullBound ends it; VANTOREL_CRASH_POINTS=<count>[:<seed>] runs that many faulted
// starts at random.
class CrashPointExplorer {
  public:
    struct Options {
        std::size_t quickFaultedStarts = 1000;
        // The errors each call of a start is failed with, one faulted start each.
        std::function<std::vector<int>(const SimulatedFileSystem::Operation&)> faults = defaultFaults;
        // Overrides VANTOREL_CRASH_POINTS when set.
        std::optional<std::string> coverage;
        // How long the full mode runs at most: what is left then is counted, not run. Under the
        // tests' own timeout of 5 minutes, with room for the workload and the last start.
        std::chrono::seconds fullBound{std::chrono::minutes(4)};
    };

    // What one run of the checker is for.
    struct Attempt {
        // The crash point: every promise made by the time this call returned must hold.
        std::size_t operation = 0;
        std::string crash;    // the call and the state the cut left
        std::string fault;    // the fault in this start, empty for none
        bool faulted = false; // the start may fail, but must neither lose nor empty anything
        std::string stage;    // "start", "start with a fault", "start after it was mended", ...

        std::string describe() const;
    };

    using Disk = std::shared_ptr<SimulatedFileSystem>;
    using Workload = std::function<void(const Disk&)>;
    // Runs a start on the disk and adds a line to `broken` for each promise it does not keep; it
    // returns once the start has stopped writing (threads of its own joined), for the disk is cut
    // again after it. An exception it lets out counts as a broken promise.
    using Checker = std::function<void(const Disk&, const Attempt&, std::vector<std::string>& broken)>;

    struct Report {
        std::string coverage;
        std::size_t operations = 0;  // calls of the workload
        std::size_t crashPoints = 0; // calls that changed the disk, and the start
        std::size_t states = 0;      // different disks those may leave
        std::size_t faultSites = 0;  // faulted starts there are
        std::size_t starts = 0;      // runs of the checker
        double seconds = 0;          // the whole exploration, the workload's run included
        std::size_t statesLeft = 0;        // disks the full mode's bound left unstarted
        std::size_t faultedStartsLeft = 0; // and faulted starts
        std::vector<std::string> failures;

        bool passed() const { return failures.empty(); }
        // The counts and the first `most` failures.
        std::string summary(std::size_t most = 12) const;
    };

    CrashPointExplorer();
    explicit CrashPointExplorer(Options options);

    Report explore(const Disk& disk, const Workload& workload, const Checker& checker) const;

    static std::vector<int> defaultFaults(const SimulatedFileSystem::Operation& operation);

  private:
    Options options_;
};

// What a workload promised, each with the call count at which it was made: a promise made once
// a call returned is checked at every crash point from that call on. Safe from several threads.
template <typename Promise> class Promises {
  public:
    explicit Promises(const SimulatedFileSystem& fileSystem) : fileSystem_(fileSystem) {}

    void add(Promise promise) {
        const std::size_t now = fileSystem_.operationCount();
        std::lock_guard lock(mutex_);
        made_.emplace_back(now, std::move(promise));
    }

    // Those made by the time call `operation` returned.
    std::vector<Promise> madeBy(std::size_t operation) const {
        std::lock_guard lock(mutex_);
        std::vector<Promise> promises;
        for (const auto& [at, promise] : made_) {
            if (at <= operation) {
                promises.push_back(promise);
            }
        }
        return promises;
    }

  private:
    const SimulatedFileSystem& fileSystem_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::size_t, Promise>> made_;
};

} // namespace vantorel::testing
