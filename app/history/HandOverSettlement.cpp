#include "app/history/HandOverSettlement.h"

#include "core/base/Log.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger ledger("dev.uzuvazi.vidurido.mac", "ledger");
    return ledger;
}

} // namespace

std::size_t HandOverSettlement::settle(FileScanLedger& ledger, std::span<const LogEntry> journaled,
                                       std::span<const LogEntry> log) {
    std::vector<ScanLedger::KeptDecision> settled;
    for (const FileScanLedger::HandOver& note : ledger.handOvers()) {
        const auto ofScan = [&](const LogEntry& entry) {
            return entry.scanId == note.scanId && entry.deviceId == note.deviceKey;
        };
        // The journal outlives a Clear Log until the next save; the log outlives the journal.
        const LogEntry* entry = nullptr;
        if (const auto found = std::find_if(journaled.begin(), journaled.end(), ofScan);
            found != journaled.end()) {
            entry = &*found;
        } else if (const auto kept = std::find_if(log.rbegin(), log.rend(), ofScan); kept != log.rend()) {
            entry = &*kept;
        }
        if (entry) {
            settled.push_back(ScanLedger::KeptDecision{entry->deviceId, note.scanId,
                                                       ScanDecision{entry->result, entry->reason, entry->detail}});
        }
    }
    if (settled.empty()) {
        return 0;
    }
    // Synced before the start's first save: that save lets go of the journal's lines, which may
    // hold the only entries that settle these notes.
    ledger.keepDecisions(settled);
    logger().notice("settled " + std::to_string(settled.size()) +
                    " handed-over scans from the scan log they were kept in before the app stopped");
    return settled.size();
}

} // namespace vantorel
