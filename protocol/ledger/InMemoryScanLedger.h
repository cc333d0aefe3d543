/*
 * Declares a ledger whose whole state is one LedgerBook behind a lock, with nothing written
 * anywhere else. It overrides the three hand-over calls but leaves keepDecisions at the base
 * class's empty default, so a note stands until a decision, withdrawal, forget or eviction removes
 * it.
 */
#pragma once

#include "protocol/ledger/LedgerBook.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/support/Protected.h"

#include <cstdint>

namespace vantorel {

// A scan ledger that forgets everything when it goes; never fails.
class InMemoryScanLedger final : public ScanLedger {
  public:
    explicit InMemoryScanLedger(std::int64_t capacityPerDevice);

    std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) override;
    void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) override;
    void forget(std::string_view deviceKey) override;
    void noteHandOver(std::string_view deviceKey, const Uuid& scanId) override;
    bool handedOver(std::string_view deviceKey, const Uuid& scanId) override;
    void withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) override;

  private:
    Protected<LedgerBook> book_;
};

} // namespace vantorel
