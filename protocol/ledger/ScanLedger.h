#pragma once

#include "core/base/Uuid.h"
#include "protocol/ledger/ScanDecision.h"

#include <optional>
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
};

} // namespace vantorel
