#pragma once

#include "core/base/Uuid.h"
#include "protocol/ledger/ScanDecision.h"

#include <atomic>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

// The receiver's memory of the decision it gave for each scan, by device key and scan id, so a
// resent scan is answered and never typed twice. Shared between connections (hold it in a
// shared_ptr); every operation may be called from any thread and none of them suspends.
class ScanLedger {
  public:
    virtual ~ScanLedger() = default;

    virtual std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) = 0;
    // May throw (a persistent ledger that could not store the change).
    virtual void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) = 0;
    virtual void forget(std::string_view deviceKey) = 0;

    // Hand-over notes close the gap between the app acting on a scan and record(): a persistent
    // ledger keeps the note durably before noteHandOver returns, so after a crash in that gap a
    // resend finds handedOver() and is not handed to the app again. A decision settles the note.
    // A ledger that wraps another must forward all three; these defaults keep no notes, which is
    // only right for a ledger that nothing outlives.
    // May throw (a persistent ledger that could not store the note).
    virtual void noteHandOver(std::string_view /*deviceKey*/, const Uuid& /*scanId*/) {}
    virtual bool handedOver(std::string_view /*deviceKey*/, const Uuid& /*scanId*/) { return false; }
    // The app left the scan unhandled, so a resend is to be handled afresh. May throw.
    virtual void withdrawHandOver(std::string_view /*deviceKey*/, const Uuid& /*scanId*/) {}

    struct KeptDecision {
        std::string_view deviceKey;
        Uuid scanId;
        ScanDecision decision;
    };
    // The app is letting go of what would settle these scans' notes after a crash (their log
    // entries): a note still standing is settled with the decision given, and every decision of
    // these scans is durable before this returns. May throw.
    virtual void keepDecisions(std::span<const KeptDecision> /*scans*/) {}

    // For the callers of noteHandOver, who share the ledger: a full disk fails every note, and
    // one log line a run of failures says as much as one a scan. True when this failure starts a
    // run, or this success ends one.
    bool noteFailed() { return !notesFailing_.exchange(true); }
    bool noteWritten() { return notesFailing_.exchange(false); }

  private:
    std::atomic<bool> notesFailing_ = false;
};

} // namespace vantorel
