/*
 * Runs each ledger operation as one call on a LedgerBook inside withLock, so a lookup or change is
 * finished before the next caller reaches the book. Eviction, note handling and the lower bound on
 * capacity all come from the book.
 */
#include "protocol/ledger/InMemoryScanLedger.h"

namespace vantorel {

InMemoryScanLedger::InMemoryScanLedger(std::int64_t capacityPerDevice)
    : book_(LedgerBook(capacityPerDevice)) {}

std::optional<ScanDecision> InMemoryScanLedger::decision(std::string_view deviceKey, const Uuid& scanId) {
    // Uses lookup, which copies the decision, and not find, whose pointer is valid only until the
    // book next changes and could go stale once the lock is released.
    return book_.withLock([&](const LedgerBook& book) { return book.lookup(deviceKey, scanId); });
}

void InMemoryScanLedger::record(std::string_view deviceKey, const Uuid& scanId,
                                const ScanDecision& decision) {
    book_.withLock([&](LedgerBook& book) { book.record(deviceKey, scanId, decision); });
}

void InMemoryScanLedger::forget(std::string_view deviceKey) {
    book_.withLock([&](LedgerBook& book) { book.forget(deviceKey); });
}

void InMemoryScanLedger::noteHandOver(std::string_view deviceKey, const Uuid& scanId) {
    book_.withLock([&](LedgerBook& book) { book.noteHandOver(deviceKey, scanId); });
}

bool InMemoryScanLedger::handedOver(std::string_view deviceKey, const Uuid& scanId) {
    return book_.withLock([&](const LedgerBook& book) { return book.handedOver(deviceKey, scanId); });
}

void InMemoryScanLedger::withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) {
    book_.withLock([&](LedgerBook& book) { book.withdrawHandOver(deviceKey, scanId); });
}

} // namespace vantorel
