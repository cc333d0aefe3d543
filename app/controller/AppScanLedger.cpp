/*
 * Wraps a ledger and filters what is written to it, using marks shared through the unhandled set.
 * Lookups go straight to the base.
 */
#include "app/controller/AppScanLedger.h"

#include <utility>

namespace vantorel {

AppScanLedger::AppScanLedger(std::shared_ptr<ScanLedger> base, std::shared_ptr<UnhandledScans> unhandled)
    : base_(std::move(base)), unhandled_(std::move(unhandled)) {}

std::optional<ScanDecision> AppScanLedger::decision(std::string_view deviceKey, const Uuid& scanId) {
    return base_->decision(deviceKey, scanId);
}

void AppScanLedger::record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) {
    // Removing the mark is also the test for it, so a second record of the same scan reaches the
    // base.
    if (unhandled_->remove(deviceKey, scanId)) {
        return;
    }
    base_->record(deviceKey, scanId, decision);
}

void AppScanLedger::forget(std::string_view deviceKey) {
    unhandled_->removeDevice(deviceKey);
    base_->forget(deviceKey);
}

} // namespace vantorel
