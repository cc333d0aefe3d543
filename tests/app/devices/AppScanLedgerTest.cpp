/*
 * Tests the ledger wrapper that stands between the app and a real scan ledger and holds back
 * decisions for scans the app left unhandled. A test marks a scan in the shared UnhandledScans,
 * and the next record call for that device and scan uses the mark up instead of reaching the base
 * ledger. Calls without a mark pass through, and failures of the base come back to the caller. The
 * first tests run over a memory ledger that can be told to fail, the last two over ledger files
 * that are closed and opened again.
 */
#include "app/devices/AppScanLedger.h"
#include "protocol/ledger/FileScanLedger.h"
#include "protocol/ledger/InMemoryScanLedger.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel {
namespace {

const ScanDecision typed{AckResult::typed};
const ScanDecision refused{AckResult::rejected, AckReason::paused};

// The in-memory ledger, made to fail on request.
class FlakyLedger final : public ScanLedger {
  public:
    // Reading works even while failing is set, so a test can break writes and still look at what
    // was kept.
    std::optional<ScanDecision> decision(std::string_view device, const Uuid& scan) override {
        return memory.decision(device, scan);
    }
    void record(std::string_view device, const Uuid& scan, const ScanDecision& decision) override {
        // Throwing before the counter and the memory are touched means that a failed call leaves
        // no trace, and records counts only decisions that were really stored.
        if (failing) {
            throw std::runtime_error("disk full");
        }
        ++records;
        memory.record(device, scan, decision);
    }
    void forget(std::string_view device) override {
        if (failing) {
            throw std::runtime_error("disk full");
        }
        memory.forget(device);
    }
    void noteHandOver(std::string_view device, const Uuid& scan) override {
        if (failing) {
            throw std::runtime_error("disk full");
        }
        memory.noteHandOver(device, scan);
    }

    InMemoryScanLedger memory{100};
    bool failing = false;
    int records = 0;
};

class AppScanLedgerTest : public ::testing::Test {
  protected:
    // The wrapper is built from base and unhandled, so both must be declared before it. The test
    // keeps its own shares in order to set marks and switch failures on behind the wrapper's back.
    std::shared_ptr<FlakyLedger> base = std::make_shared<FlakyLedger>();
    std::shared_ptr<UnhandledScans> unhandled = std::make_shared<UnhandledScans>();
    AppScanLedger ledger{base, unhandled};
    Uuid scan = Uuid::random();
};

TEST_F(AppScanLedgerTest, EachMarkDropsExactlyOneRecordCall) {
    ledger.record("a", Uuid::random(), typed);
    EXPECT_EQ(base->records, 1);

    unhandled->insert("a", scan);
    // Inserting the same mark twice still drops one call. If marks were counted, the typed
    // decision below would be lost too and records would stay at 1 instead of reaching 2.
    unhandled->insert("a", scan);
    ledger.record("a", scan, refused);
    EXPECT_FALSE(ledger.decision("a", scan)) << "a resend must be handled again";
    ledger.record("a", scan, typed);
    EXPECT_EQ(ledger.decision("a", scan), typed);
    EXPECT_EQ(base->records, 2);
}

TEST_F(AppScanLedgerTest, ADroppedRecordNeverFails) {
    unhandled->insert("a", scan);
    base->failing = true;
    EXPECT_NO_THROW(ledger.record("a", scan, refused));
    // The first call used up the mark without touching the base. The same call now goes through
    // and meets the failure.
    EXPECT_THROW(ledger.record("a", scan, refused), std::runtime_error);
}

// A decision the base cannot keep breaks the never-twice promise for its scan: the app hears
// of each, and the failure still reaches the server.
TEST_F(AppScanLedgerTest, EveryDecisionOrHandOverTheBaseCannotKeepIsReported) {
    int failures = 0;
    AppScanLedger reporting(base, unhandled, [&] { ++failures; });
    reporting.record("a", Uuid::random(), typed);
    EXPECT_EQ(failures, 0);
    base->failing = true;
    unhandled->insert("a", scan);
    EXPECT_NO_THROW(reporting.record("a", scan, refused)) << "dropped, not failed";
    EXPECT_EQ(failures, 0);
    EXPECT_THROW(reporting.record("a", scan, refused), std::runtime_error);
    EXPECT_THROW(reporting.noteHandOver("a", scan), std::runtime_error);
    // One failure comes from record and one from noteHandOver. The dropped record in between adds
    // nothing, because the base was not asked to keep it.
    EXPECT_EQ(failures, 2);
}

TEST_F(AppScanLedgerTest, ForgettingADeviceDropsOnlyItsMarksEvenWhenTheBaseFails) {
    const Uuid other = Uuid::random();
    unhandled->insert("a", scan);
    unhandled->insert("b", other);
    ledger.record("a", Uuid::random(), typed);
    base->failing = true;
    // The exception must not stop the marks of "a" from being cleared, or the next real decision
    // for that scan would be swallowed.
    EXPECT_THROW(ledger.forget("a"), std::runtime_error);
    base->failing = false;

    ledger.record("a", scan, typed);
    EXPECT_EQ(ledger.decision("a", scan), typed) << "the mark of a forgotten device is gone";
    ledger.record("b", other, typed);
    EXPECT_FALSE(ledger.decision("b", other)) << "another device's mark still holds";
}

TEST(AppScanLedger, OverTheFileLedgerAnUnhandledScanLeavesNothingBehind) {
    testing::TemporaryDirectory folder;
    const Uuid dropped = Uuid::random();
    const Uuid kept = Uuid::random();
    {
        auto unhandled = std::make_shared<UnhandledScans>();
        AppScanLedger ledger(std::make_shared<FileScanLedger>(folder.path() / "Ledger", 100), unhandled);
        unhandled->insert("0123456789abcdef", dropped);
        ledger.record("0123456789abcdef", dropped, refused);
        ledger.record("0123456789abcdef", kept, typed);
    }
    // The inner scope has closed the first ledger, so what this one knows can only come from the
    // folder.
    FileScanLedger reopened(folder.path() / "Ledger", 100);
    EXPECT_FALSE(reopened.decision("0123456789abcdef", dropped));
    EXPECT_EQ(reopened.decision("0123456789abcdef", kept), typed);
}

// The note is what stops a resend after a crash between typing and the decision: the app's
// ledger must keep it in the file, and withdraw it when the scan was left unhandled.
TEST(AppScanLedger, HandOverNotesReachTheFileLedger) {
    testing::TemporaryDirectory folder;
    const Uuid crashed = Uuid::random();
    const Uuid unhandledScan = Uuid::random();
    {
        AppScanLedger ledger(std::make_shared<FileScanLedger>(folder.path() / "Ledger", 100),
                             std::make_shared<UnhandledScans>());
        ledger.noteHandOver("0123456789abcdef", crashed);
        ledger.noteHandOver("0123456789abcdef", unhandledScan);
        // Both scans were noted, and the withdrawal takes back one of them. After reopening,
        // crashed must still count as handed over while unhandledScan may be sent again.
        ledger.withdrawHandOver("0123456789abcdef", unhandledScan);
        EXPECT_TRUE(ledger.handedOver("0123456789abcdef", crashed));
    }
    AppScanLedger reopened(std::make_shared<FileScanLedger>(folder.path() / "Ledger", 100),
                           std::make_shared<UnhandledScans>());
    EXPECT_TRUE(reopened.handedOver("0123456789abcdef", crashed));
    EXPECT_FALSE(reopened.handedOver("0123456789abcdef", unhandledScan));
}

} // namespace
} // namespace vantorel
