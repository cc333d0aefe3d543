#pragma once

#include "app/devices/UnhandledScans.h"
#include "protocol/ledger/ScanLedger.h"

#include <functional>
#include <memory>

namespace vantorel {

// The ledger the receiver server is given: the file ledger, except that a record call for a
// scan marked unhandled is dropped (once), so its resend is handled again.
class AppScanLedger final : public ScanLedger {
  public:
    // `failed` hears of every decision or hand-over the base could not keep: the never-twice
    // promise does not hold for that scan. From the server's threads.
    AppScanLedger(std::shared_ptr<ScanLedger> base, std::shared_ptr<UnhandledScans> unhandled,
                  std::function<void()> failed = {});

    std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) override;
    // A dropped call never fails; others pass the base's failure on.
    void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) override;
    // The device's marks go even when the base then fails.
    void forget(std::string_view deviceKey) override;
    // Hand-over notes belong to the base: without them a crash between typing and the decision
    // would let a resend be typed again.
    void noteHandOver(std::string_view deviceKey, const Uuid& scanId) override;
    bool handedOver(std::string_view deviceKey, const Uuid& scanId) override;
    void withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) override;
    void keepDecisions(std::span<const KeptDecision> scans) override;

  private:
    template <class Call> decltype(auto) reporting(Call call);

    std::shared_ptr<ScanLedger> base_;
    std::shared_ptr<UnhandledScans> unhandled_;
    std::function<void()> failed_;
};

} // namespace vantorel
