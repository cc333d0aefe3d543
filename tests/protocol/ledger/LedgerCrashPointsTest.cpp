// The file ledger under a power cut at every step of a workload, with faults at the next start:
// a scan whose decision was recorded must never be taken for one the app has not seen, or it
// would be typed again.

#include "protocol/ledger/FileScanLedger.h"

#include "support/CrashPointExplorer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel {
namespace {

using testing::CrashPointExplorer;
using testing::Promises;
using Call = testing::SimulatedFileSystem::Call;
using Fault = testing::SimulatedFileSystem::Fault;

const std::string folder = "/data/app/Ledger";
constexpr std::int64_t capacity = 100; // nothing is evicted: every promise stays checkable
constexpr std::int64_t threshold = 4;  // compactions often

Uuid scan(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

// What returned before a crash: a decision recorded, or a note that the app got the scan.
struct Promise {
    std::string device;
    Uuid scan;
    std::optional<ScanDecision> decision; // none: a hand-over note
    // Kept for a log entry that is going: the decision itself must be found, for nothing else
    // would settle the note.
    bool kept = false;
};

std::string describe(const Promise& promise) {
    return promise.device + "/" + std::to_string(promise.scan.bytes()[15]);
}

std::unique_ptr<FileScanLedger> start(const CrashPointExplorer::Disk& disk) {
    return std::make_unique<FileScanLedger>(folder, capacity, threshold, disk);
}

TEST(LedgerCrashPoints, NoRecordedScanIsEverTakenForANewOne) {
    testing::LogCapture quiet; // compactions that fail under faults are logged
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    disk->makeDirectories("/data");
    Promises<Promise> promises(*disk);

    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        auto ledger = start(on); // makes the folder and both files
        const auto record = [&](const std::string& device, std::uint8_t n, ScanDecision decision) {
            ledger->record(device, scan(n), decision);
            promises.add(Promise{device, scan(n), decision});
        };
        const auto note = [&](const std::string& device, std::uint8_t n) {
            ledger->noteHandOver(device, scan(n));
            promises.add(Promise{device, scan(n), std::nullopt});
        };
        record("a", 1, ScanDecision{AckResult::typed});
        note("b", 2);
        record("b", 2, ScanDecision{AckResult::typed}); // settles the note, not synced
        ledger->record("gone", scan(3), ScanDecision{AckResult::logged});
        record("a", 4, ScanDecision{AckResult::rejected, AckReason::blockedApp, "x"});
        note("b", 5);
        ledger->forget("gone");
        ledger->noteHandOver("b", scan(6));
        ledger->withdrawHandOver("b", scan(6)); // left unhandled: may be handled afresh
        record("a", 7, ScanDecision{AckResult::logged});

        ledger = start(on); // a restart compacts
        record("a", 8, ScanDecision{AckResult::typed});
        note("b", 9);
        record("b", 5, ScanDecision{AckResult::duplicate});
        record("a", 1, ScanDecision{AckResult::typed}); // recorded again, as a resend would be
        record("b", 10, ScanDecision{AckResult::typed});

        // The log lets go of entries (Clear Log): their decisions are kept first, the one
        // written unsynced and the one still in the app's hands alike.
        const auto keep = [&](std::vector<ScanLedger::KeptDecision> scans) {
            ledger->keepDecisions(scans);
            for (const ScanLedger::KeptDecision& kept : scans) {
                promises.add(Promise{std::string(kept.deviceKey), kept.scanId, kept.decision, true});
            }
        };
        // Restarted with no compaction due, which would hide a sync left out.
        ledger = std::make_unique<FileScanLedger>(folder, capacity, 1000, on);
        note("b", 11);
        record("b", 11, ScanDecision{AckResult::typed});
        record("a", 14, ScanDecision{AckResult::typed});
        note("b", 15);
        record("b", 15, ScanDecision{AckResult::typed});
        note("b", 12);
        keep({{"b", scan(10), ScanDecision{AckResult::typed}},
              {"b", scan(11), ScanDecision{AckResult::typed}},
              {"b", scan(15), ScanDecision{AckResult::typed}},
              {"b", scan(12), ScanDecision{AckResult::logged, AckReason::paused}}});
        record("b", 12, ScanDecision{AckResult::logged, AckReason::paused}); // its own, later
        note("b", 13); // a cut between its write and its sync must find the kept ones

        // The disk fails in the run, and is mended at once; what failed is not promised.
        const std::string journal = std::string(FileScanLedger::journalName);
        const auto failing = [&](Fault fault, const std::function<void()>& call) {
            on->inject(fault);
            try {
                call();
            } catch (const std::system_error&) {
            }
            on->clearFaults();
        };
        // Each after a restart, whose compaction would hide what the one before left out.
        // A note that could not be written: its scan's decision cannot lean on it, and is synced.
        ledger = std::make_unique<FileScanLedger>(folder, capacity, 1000, on);
        failing(Fault{Call::write, journal, EIO}, [&] { ledger->noteHandOver("b", scan(19)); });
        record("b", 19, ScanDecision{AckResult::typed});
        // A decision that could not be written: keeping it writes the snapshot again.
        ledger = std::make_unique<FileScanLedger>(folder, capacity, 1000, on);
        note("b", 20);
        failing(Fault{Call::write, journal, ENOSPC},
                [&] { ledger->record("b", scan(20), ScanDecision{AckResult::typed}); });
        keep({{"b", scan(20), ScanDecision{AckResult::typed}}});
        // A sync fails (a device's removal's): the decision written unsynced before it may be lost
        // with it, so the later syncs prove nothing for it, and keeping it writes the snapshot again.
        ledger = std::make_unique<FileScanLedger>(folder, capacity, 1000, on);
        note("b", 16);
        record("b", 16, ScanDecision{AckResult::typed}); // settles the note: not synced
        failing(Fault{Call::fsync, journal, EIO}, [&] { ledger->forget("gone"); });
        note("b", 18);
        keep({{"b", scan(16), ScanDecision{AckResult::typed}}});
    };

    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        std::unique_ptr<FileScanLedger> ledger;
        try {
            ledger = start(on);
        } catch (const std::system_error& error) {
            if (!attempt.faulted) {
                broken.push_back(std::string("the start failed: ") + error.what());
            }
            return;
        }
        for (const Promise& promise : promises.madeBy(attempt.operation)) {
            const std::optional<ScanDecision> found = ledger->decision(promise.device, promise.scan);
            if (promise.kept && !found) {
                broken.push_back("the decision of " + describe(promise) +
                                 " is gone after it was kept: a resend would be refused");
            } else if (found ? promise.decision && found != promise.decision
                             : !ledger->handedOver(promise.device, promise.scan)) {
                broken.push_back((promise.decision ? "the decision of " : "the note of ") +
                                 describe(promise) +
                                 (found ? " changed" : " is gone: the scan would be handed over again"));
            }
        }
    };

    const CrashPointExplorer::Report report = CrashPointExplorer().explore(disk, workload, checker);
    std::cout << report.summary(0) << "\n";
    EXPECT_TRUE(report.passed()) << report.summary();
}

} // namespace
} // namespace vantorel
