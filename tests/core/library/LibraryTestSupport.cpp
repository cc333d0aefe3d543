/*
 * Holds the consistency check that the library tests run after changing or loading a library. It
 * rebuilds the index on a copy and compares it with the index kept up step by step, then checks
 * the outbox, the entries and the lists themselves.
 */
#include "LibraryTestSupport.h"

#include <algorithm>
#include <unordered_set>

namespace vantorel::testing {

std::string brokenInvariant(const ScanLibrary& library) {
    ScanLibrary rebuilt = library;
    rebuilt.rebuildIndex();
    const LibraryIndex& kept = library.index;
    const LibraryIndex& fresh = rebuilt.index;
    if (kept.entryPosition != fresh.entryPosition) {
        return "entryPosition differs from a rebuild";
    }
    if (kept.lists != fresh.lists) {
        return "list indexes differ from a rebuild";
    }
    if (kept.outboxSeq != fresh.outboxSeq) {
        return "outboxSeq differs from a rebuild";
    }
    if (kept.resolvedOutboxCount != fresh.resolvedOutboxCount) {
        return "resolvedOutboxCount differs from a rebuild";
    }
    // Compared one way because pruning removes items the kept index may still remember. If an
    // entry's item 3 is pruned and its queued item 1 stays, the kept value is 3 and the rebuilt
    // one 1, which is allowed; the reverse is not.
    for (const auto& [entryId, seq] : fresh.latestItemSeq) {
        auto found = kept.latestItemSeq.find(entryId);
        if (found == kept.latestItemSeq.end() || found->second < seq) {
            return "latestItemSeq is behind the outbox";
        }
    }
    // Equal neighbours pass this test, so repeated seqs are caught by the set below.
    if (!std::is_sorted(library.outbox.begin(), library.outbox.end(),
                        [](const OutboxItem& a, const OutboxItem& b) { return a.seq < b.seq; })) {
        return "outbox out of seq order";
    }
    std::unordered_set<std::int64_t> seqs;
    for (const OutboxItem& item : library.outbox) {
        if (item.seq >= library.nextSeq) {
            return "nextSeq not above every seq";
        }
        if (!seqs.insert(item.seq).second) {
            return "seq given twice";
        }
    }
    // Pruning starts at 1101 resolved items, so 1100 is still allowed.
    if (kept.resolvedOutboxCount > 1100) {
        return "more than 1100 resolved items";
    }
    std::unordered_set<Uuid> ids;
    for (const ScanEntry& entry : library.entries) {
        if (!ids.insert(entry.id).second) {
            return "entry id twice";
        }
        if (!library.list(entry.listId)) {
            return "entry of no list";
        }
        // An absent expected quantity counts as 1 and passes. Zero is allowed for the scanned
        // quantity but not for the expected one.
        if (entry.quantity < 0 || entry.quantity > 99999 || entry.expectedQuantity.value_or(1) < 1 ||
            entry.expectedQuantity.value_or(1) > 99999) {
            return "quantity out of range";
        }
        // The dereference relies on the check above that the list exists.
        if (entry.isChecklistEntry != (library.list(entry.listId)->kind == ListKind::check)) {
            return "checklist flag disagrees with the list";
        }
    }
    if (std::none_of(library.lists.begin(), library.lists.end(),
                     [](const ScanList& l) { return !l.isArchived; })) {
        return "no unarchived list";
    }
    return {};
}

} // namespace vantorel::testing
