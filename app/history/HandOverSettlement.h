#pragma once

#include "app/history/LogEntry.h"
#include "protocol/ledger/FileScanLedger.h"

#include <cstddef>
#include <span>

namespace vantorel {

// Reconciles the scan ledger with the scan log at start, before any scan is served. A note with
// no decision after it means the app stopped between handing the scan over and the ledger's
// record. When the log (or its journal) holds the scan's entry, the app finished with the scan
// and the phone was to hear that entry's outcome: it becomes the ledger's decision, so a resend
// gets that answer and nothing is typed or logged again. A note without an entry stays: that
// scan may be partly typed.
class HandOverSettlement {
  public:
    HandOverSettlement() = delete;

    // `journaled` in the order written, `log` newest first. Returns how many notes it settled;
    // a ledger that cannot store a decision throws.
    static std::size_t settle(FileScanLedger& ledger, std::span<const LogEntry> journaled,
                              std::span<const LogEntry> log);
};

} // namespace vantorel
