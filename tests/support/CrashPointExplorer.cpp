/*
 * Runs the workload once under recording, reduces the recorded moments to a list of different
 * disks, and makes two passes over them. The first starts the checker on each disk without a fault
 * and lists, from the calls that start made, the faults a later start can meet. The second takes
 * some or all of those faults and starts the checker again from the same disk with one injected.
 * It depends on the first: a disk the bound left out offers no faults. Broken promises are
 * gathered in the Report rather than thrown.
 */
#include "support/CrashPointExplorer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace vantorel::testing {
namespace {

using Call = SimulatedFileSystem::Call;

struct Coverage {
    enum class Kind { quick, full, sampled } kind = Kind::quick;
    std::size_t count = 0;
    std::uint32_t seed = 1;
    std::string text;
};

// The option wins over the environment variable even when it is empty, and an empty text means
// quick. What stoul throws for a missing or too large number becomes an invalid_argument that
// names the accepted forms.
Coverage coverageFrom(const std::optional<std::string>& chosen) {
    const char* variable = std::getenv("VANTOREL_CRASH_POINTS");
    const std::string text = chosen ? *chosen : variable ? variable : "";
    Coverage coverage;
    if (text.empty() || text == "quick") {
        coverage.text = "quick";
        return coverage;
    }
    if (text == "full" || text.starts_with("full:")) {
        coverage.kind = Coverage::Kind::full;
        try {
            coverage.seed = text == "full" ? std::random_device{}()
                                           : static_cast<std::uint32_t>(std::stoul(text.substr(5)));
        } catch (const std::exception&) {
            throw std::invalid_argument("VANTOREL_CRASH_POINTS is quick, full[:<seed>] or <count>[:<seed>], not " +
                                        text);
        }
        // The seed is in the text so that the order of a run with a drawn seed can be had again.
        coverage.text = "full, seed " + std::to_string(coverage.seed);
        return coverage;
    }
    try {
        const std::size_t colon = text.find(':');
        // For 200:7 this reads 200 and the seed 7; for 200 alone substr takes the whole text and
        // the seed stays 1.
        coverage.count = std::stoul(text.substr(0, colon));
        if (colon != std::string::npos) {
            coverage.seed = static_cast<std::uint32_t>(std::stoul(text.substr(colon + 1)));
        }
    } catch (const std::exception&) {
        throw std::invalid_argument("VANTOREL_CRASH_POINTS is quick, full or <count>[:<seed>], not " + text);
    }
    coverage.kind = Coverage::Kind::sampled;
    coverage.text =
        std::to_string(coverage.count) + " faulted starts at random, seed " + std::to_string(coverage.seed);
    return coverage;
}

// A disk a crash may leave, and the latest crash point that leaves it.
struct CrashState {
    // Handed to the checker as Attempt::operation, the point up to which promises must hold.
    std::size_t operation = 0;
    std::string crash;
    SimulatedFileSystem::PowerCut cut;
};

struct Site {
    // An index into the states of explore, not a position in its shuffled order.
    std::size_t state = 0;
    SimulatedFileSystem::Fault fault;
};

// The fault sites to run: all of them (in an order the seed gives, for the bound may end the run
// before the last), an even spread, or a sample.
std::vector<Site> chosen(std::vector<Site> sites, const Coverage& coverage, std::size_t quick) {
    if (coverage.kind == Coverage::Kind::full) {
        std::mt19937 random(coverage.seed);
        std::shuffle(sites.begin(), sites.end(), random);
        return sites;
    }
    if (coverage.kind == Coverage::Kind::sampled) {
        std::mt19937 random(coverage.seed);
        std::shuffle(sites.begin(), sites.end(), random);
        // The min keeps resize from adding empty sites when the count exceeds the list.
        sites.resize(std::min(sites.size(), coverage.count));
        return sites;
    }
    if (sites.size() <= quick) {
        return sites;
    }
    std::vector<Site> spread;
    for (std::size_t i = 0; i < quick; ++i) {
        // Multiplying before dividing spreads the picks over the whole list: 10 sites and a quick
        // of 4 give 0, 2, 5 and 7. There are more sites than quick here, so none is picked twice.
        spread.push_back(sites[i * sites.size() / quick]);
    }
    return spread;
}

} // namespace

CrashPointExplorer::CrashPointExplorer() : CrashPointExplorer(Options{}) {}

CrashPointExplorer::CrashPointExplorer(Options options) : options_(std::move(options)) {}

std::vector<int> CrashPointExplorer::defaultFaults(const SimulatedFileSystem::Operation& operation) {
    switch (operation.call) {
    case Call::open:
        // An open that writes can also meet a read-only or a full disk, so it yields three faulted
        // starts, any other open one.
        return operation.writes() ? std::vector<int>{EACCES, EROFS, ENOSPC} : std::vector<int>{EACCES};
    case Call::read:
    case Call::pread:
    case Call::fsync:
    case Call::fdatasync:
        return {EIO};
    case Call::write:
        return {ENOSPC};
    default:
        return {};
    }
}

std::string CrashPointExplorer::Attempt::describe() const {
    return "crash after " + crash + "; " + stage + (fault.empty() ? "" : " (" + fault + ")");
}

// Adding 0.5 before the cast rounds the seconds to the nearest whole number. A most of 0 gives the
// counts alone; 15 failures with a most of 12 end in "and 3 more".
std::string CrashPointExplorer::Report::summary(std::size_t most) const {
    std::string text = coverage + ": " + std::to_string(operations) + " calls, " +
                       std::to_string(crashPoints) + " crash points, " + std::to_string(states) + " disks, " +
                       std::to_string(faultSites) + " faulted starts possible, " + std::to_string(starts) +
                       " starts run, " + std::to_string(failures.size()) + " broken promises, " +
                       std::to_string(static_cast<int>(seconds + 0.5)) + " s";
    if (statesLeft + faultedStartsLeft > 0) {
        text += " (the bound ended it: " + std::to_string(statesLeft) + " disks and " +
                std::to_string(faultedStartsLeft) + " faulted starts left unrun)";
    }
    for (std::size_t i = 0; i < failures.size() && i < most; ++i) {
        text += "\n  " + failures[i];
    }
    if (failures.size() > most && most > 0) {
        text += "\n  ... and " + std::to_string(failures.size() - most) + " more";
    }
    return text;
}

CrashPointExplorer::Report CrashPointExplorer::explore(const Disk& fileSystem, const Workload& workload,
                                                       const Checker& checker) const {
    const Coverage coverage = coverageFrom(options_.coverage);
    Report report;
    report.coverage = coverage.text;

    const auto began = std::chrono::steady_clock::now();
    const SimulatedFileSystem::Cuts cuts = coverage.kind == Coverage::Kind::full
                                               ? SimulatedFileSystem::Cuts::every
                                               : SimulatedFileSystem::Cuts::representative;
    fileSystem->startRecording();
    workload(fileSystem);
    const std::vector<SimulatedFileSystem::Moment> moments = fileSystem->stopRecording();
    // Calls made on the disk before the recording began are taken off.
    report.operations = fileSystem->operationCount() - moments.front().operation;
    report.crashPoints = moments.size();

    std::vector<CrashState> states;
    std::map<std::string, std::size_t> byDisk;
    for (const SimulatedFileSystem::Moment& moment : moments) {
        for (SimulatedFileSystem::PowerCut& cut : SimulatedFileSystem::powerCuts(moment, cuts)) {
            CrashState state{moment.through, moment.call + ", " + cut.variant, cut};
            const auto [found, added] = byDisk.emplace(cut.fingerprint, states.size());
            if (added) {
                states.push_back(std::move(state));
            } else {
                // The later crash point takes over the slot: cuts that leave disks A, B and A give
                // two states, with A under the third cut's crash point.
                states[found->second] = std::move(state);
            }
        }
    }
    report.states = states.size();

    // Runs the checker once and turns each thing that went wrong into a line naming the attempt.
    // Exceptions stop here so that the exploration goes on with the next start.
    const auto run = [&](const Disk& disk, const Attempt& attempt) {
        std::vector<std::string> broken;
        try {
            checker(disk, attempt, broken);
        } catch (const std::exception& error) {
            broken.push_back(std::string("threw: ") + error.what());
        } catch (...) {
            broken.push_back("threw something that is no exception");
        }
        for (const std::string& path : disk->hangs()) {
            broken.push_back("would wait for ever opening " + path);
        }
        ++report.starts;
        for (const std::string& what : broken) {
            report.failures.push_back(attempt.describe() + ": " + what);
        }
    };
    // What the start left must hold after a power cut too.
    const auto thenCut = [&](const SimulatedFileSystem& disk, const Attempt& attempt) {
        // The disk is only read here: each cut is started on a disk restored from it, so the
        // caller still finds the first start's calls on its own.
        std::vector<SimulatedFileSystem::PowerCut> after = disk.powerCutsNow(cuts);
        if (coverage.kind != Coverage::Kind::full) {
            after.resize(1); // all that was not synced lost
        }
        for (const SimulatedFileSystem::PowerCut& cut : after) {
            Attempt again = attempt;
            again.faulted = false;
            again.stage += ", then a power cut (" + cut.variant + ") and a start";
            run(SimulatedFileSystem::restore(cut), again);
        }
    };

    // The full mode ends at its bound: the clean starts of the disks, in an order the seed gives,
    // take at most half of it, the faulted starts the rest.
    const bool bounded = coverage.kind == Coverage::Kind::full;
    // With the default fullBound of 4 minutes a share of 0.5 is passed after 2. Quick and sampled
    // runs never pass it.
    const auto pastBound = [&](double share) {
        return bounded && std::chrono::steady_clock::now() - began >
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  options_.fullBound * share);
    };
    std::vector<std::size_t> order(states.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    if (bounded) {
        std::mt19937 random(coverage.seed);
        std::shuffle(order.begin(), order.end(), random);
    }
    std::vector<Site> sites;
    for (const std::size_t index : order) {
        if (pastBound(0.5)) {
            // The loop goes on past the bound to count each disk left. The bound is tested only
            // between disks, so a start under way is finished.
            ++report.statesLeft;
            continue;
        }
        const CrashState& state = states[index];
        const Disk disk = SimulatedFileSystem::restore(state.cut);
        const Attempt attempt{state.operation, state.crash, "", false, "start"};
        run(disk, attempt);
        thenCut(*disk, attempt);

        std::map<std::pair<Call, std::string>, int> seen;
        for (const SimulatedFileSystem::Operation& operation : disk->operations()) {
            // The number of earlier calls of this kind on this path: the third read of one file
            // gets 2, which tells the fault which read is meant.
            const int earlier = seen[{operation.call, operation.path}]++;
            for (int error : options_.faults(operation)) {
                sites.push_back(Site{index, {operation.call, operation.path, error, earlier}});
            }
        }
    }
    // Taken before the list is moved into chosen, so it counts what was possible, not what will
    // run.
    report.faultSites = sites.size();

    for (const Site& site : chosen(std::move(sites), coverage, options_.quickFaultedStarts)) {
        if (pastBound(1.0)) {
            ++report.faultedStartsLeft;
            continue;
        }
        const CrashState& state = states[site.state];
        // Restored anew, since the clean start may have changed its own disk and the fault's call
        // number fits a start from the same state.
        const Disk disk = SimulatedFileSystem::restore(state.cut);
        disk->inject(site.fault);
        Attempt attempt{state.operation, state.crash, site.fault.describe(), true, "start with a fault"};
        if (coverage.kind == Coverage::Kind::full) {
            // Has to begin before the start, or its moments would be missing from the loop below.
            disk->startRecording();
        }
        run(disk, attempt);
        disk->clearFaults();
        // Taken before the next start, whose writes would otherwise be in it.
        const Disk cut = disk->afterPowerCut();

        // From here on the start has to succeed, while the fault's text stays so that a failure
        // line still names it.
        attempt.faulted = false;
        attempt.stage = "start with a fault, then one after it was mended";
        run(disk, attempt);
        attempt.stage = "start with a fault, then a power cut (all lost) and a start after it was mended";
        run(cut, attempt);
        if (coverage.kind != Coverage::Kind::full) {
            continue;
        }
        // A power cut in the middle of the faulted start, all that was not synced lost.
        std::set<std::string> seen{state.cut.fingerprint}; // a cut before the first call: checked above
        for (const SimulatedFileSystem::Moment& moment : disk->stopRecording()) {
            const SimulatedFileSystem::PowerCut within = SimulatedFileSystem::powerCuts(moment).front();
            // The insert fails for a fingerprint met before, so equal disks are started once per
            // site.
            if (seen.insert(within.fingerprint).second) {
                attempt.stage = "start with a fault cut short after " + moment.call +
                                ", then a start after it was mended";
                run(SimulatedFileSystem::restore(within), attempt);
            }
        }
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return report;
}

} // namespace vantorel::testing
