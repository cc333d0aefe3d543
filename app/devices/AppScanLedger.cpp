/*
 * Forwards ledger calls to the base ledger. record() first consults the unhandled marks, and the
 * calls that store something, record(), noteHandOver() and keepDecisions(), run inside
 * reporting(), so a failure reaches both failed_ and the caller.
 */
#include "app/devices/AppScanLedger.h"

#include <utility>

namespace vantorel {

AppScanLedger::AppScanLedger(std::shared_ptr<ScanLedger> base, std::shared_ptr<UnhandledScans> unhandled,
                             std::function<void()> failed)
    : base_(std::move(base)), unhandled_(std::move(unhandled)), failed_(std::move(failed)) {}

template <class Call> decltype(auto) AppScanLedger::reporting(Call call) {
    try {
        return call();
    } catch (...) {
        if (failed_) {
            failed_();
        }
        // Rethrown after the report, because the caller must not take the scan for stored.
        throw;
    }
}

std::optional<ScanDecision> AppScanLedger::decision(std::string_view deviceKey, const Uuid& scanId) {
    return base_->decision(deviceKey, scanId);
}

void AppScanLedger::record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) {
    // remove() both tests and clears the mark, so a second record for the same scan reaches the
    // base unless it was marked again.
    if (unhandled_->remove(deviceKey, scanId)) {
        return;
    }
    reporting([&] { base_->record(deviceKey, scanId, decision); });
}

void AppScanLedger::forget(std::string_view deviceKey) {
    unhandled_->removeDevice(deviceKey);
    base_->forget(deviceKey);
}

void AppScanLedger::noteHandOver(std::string_view deviceKey, const Uuid& scanId) {
    reporting([&] { base_->noteHandOver(deviceKey, scanId); });
}

bool AppScanLedger::handedOver(std::string_view deviceKey, const Uuid& scanId) {
    return base_->handedOver(deviceKey, scanId);
}

void AppScanLedger::keepDecisions(std::span<const KeptDecision> scans) {
    reporting([&] { base_->keepDecisions(scans); });
}

void AppScanLedger::withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) {
    base_->withdrawHandOver(deviceKey, scanId);
}

} // namespace vantorel
