#pragma once

#include "app/controller/UnhandledScans.h"
#include "protocol/ledger/ScanLedger.h"

#include <memory>

namespace vantorel {

// The ledger the receiver server is given: the file ledger, except that a record call for a
// scan marked unhandled is dropped (once), so its resend is handled again.
class AppScanLedger final : public ScanLedger {
  public:
    AppScanLedger(std::shared_ptr<ScanLedger> base, std::shared_ptr<UnhandledScans> unhandled);

    std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) override;
    // A dropped call never fails; others pass the base's failure on.
    void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) override;
    // The device's marks go even when the base then fails.
    void forget(std::string_view deviceKey) override;

  private:
    std::shared_ptr<ScanLedger> base_;
    std::shared_ptr<UnhandledScans> unhandled_;
};

} // namespace vantorel
