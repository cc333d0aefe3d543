/*
 * Checks how hand-over notes left in the scan ledger are settled at a start from the entries the
 * app kept. One ledger notes five scans, a second one on the same disk settles them against
 * journaled and saved entries, and a third, opened on the disk as a power cut leaves it, is asked
 * for the results. The last ledger is never settled itself, so its answers must come from what
 * settling made durable.
 */
#include "app/history/HandOverSettlement.h"

#include "HistoryFixtures.h"
#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

constexpr const char* phone = "3fa2c19e0b7d4411";
constexpr const char* otherPhone = "77aa00bb11cc22dd";

// Builds a kept entry for `scan` whose outcome fields come from `decision`. The entry's own id is
// random, so it can be matched to a note only by scan id and device.
LogEntry entryFor(const Uuid& scan, ScanDecision decision, std::string device = phone) {
    LogEntry entry = testing::bareEntry();
    entry.id = Uuid::random();
    entry.scanId = scan;
    entry.deviceId = std::move(device);
    entry.result = decision.result;
    entry.reason = decision.reason;
    entry.detail = decision.detail;
    return entry;
}

// Killed after the app kept a scan's entry and before the ledger's record: whatever the entry
// says is the answer, and it survives a power cut after the start as a decision (the start's
// first save may let go of the journal's entries).
TEST(HandOverSettlement, ANoteWhoseScanWasKeptTakesTheKeptOutcomeAndOnlyAnUnknownOneStands) {
    auto disk = std::make_shared<testing::SimulatedFileSystem>();
    disk->makeDirectories("/data");
    const auto open = [](std::shared_ptr<testing::SimulatedFileSystem> on) {
        return std::make_unique<FileScanLedger>("/data/Ledger", 100, FileScanLedger::defaultCompactionThreshold,
                                                std::move(on));
    };
    const ScanDecision typed{AckResult::typed};
    const ScanDecision blocked{AckResult::logged, AckReason::blockedApp, "Terminal"};
    const ScanDecision mayBePartlyTyped{AckResult::logged, AckReason::receiverError};
    struct Case {
        const char* what;
        Uuid scan;
        std::optional<ScanDecision> expected; // none: the note stands
    };
    const std::vector<Case> cases{
        {"typed, still journaled", Uuid::random(), typed},
        {"logged, saved and trimmed from the journal", Uuid::random(), blocked},
        {"refused after an earlier stop, journaled", Uuid::random(), mayBePartlyTyped},
        {"killed while typing: nothing kept", Uuid::random(), std::nullopt},
        {"kept only for another phone's scan of the same id", Uuid::random(), std::nullopt},
    };
    // The indexes follow the order of `cases`, so a case put in between shifts them. Case 3 has no
    // entry in either list, and case 4 has one only under the other phone's id.
    const std::vector<LogEntry> journaled{entryFor(cases[0].scan, typed),
                                          entryFor(cases[2].scan, mayBePartlyTyped),
                                          entryFor(cases[4].scan, typed, otherPhone)};
    const std::vector<LogEntry> log{entryFor(cases[1].scan, blocked)};
    const Uuid decided = Uuid::random();
    {
        auto ledger = open(disk);
        for (const Case& c : cases) {
            ledger->noteHandOver(phone, c.scan);
        }
        // Already decided, with no kept entry: settling must leave this decision as it is.
        ledger->record(phone, decided, typed);
        ledger = open(disk); // the start
        // Cases 0, 1 and 2 have an entry from this phone, two in the journal and one in the log,
        // which makes 3.
        EXPECT_EQ(HandOverSettlement::settle(*ledger, journaled, log), 3u);
    }
    auto reopened = open(disk->afterPowerCut());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reopened->decision(phone, c.scan), c.expected);
        // A scan has either a decision or a standing note, never both.
        EXPECT_EQ(reopened->handedOver(phone, c.scan), !c.expected.has_value());
    }
    EXPECT_EQ(reopened->decision(phone, decided), typed);
}

} // namespace
} // namespace vantorel
