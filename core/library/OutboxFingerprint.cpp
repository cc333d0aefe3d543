/*
 * Finds which outbox items are new, altered or gone by comparing the outbox with fingerprints
 * taken earlier. Neither function changes its input, so the caller has to bring its stored map up
 * to date itself.
 */
#include "core/library/OutboxFingerprint.h"

#include <unordered_set>

namespace vantorel {

OutboxFingerprints outboxFingerprints(const std::vector<OutboxItem>& outbox) {
    OutboxFingerprints fingerprints;
    fingerprints.reserve(outbox.size());
    for (const OutboxItem& item : outbox) {
        fingerprints.insert_or_assign(item.id, OutboxFingerprint::of(item));
    }
    return fingerprints;
}

OutboxDiff diffOutbox(const std::vector<OutboxItem>& outbox, const OutboxFingerprints& stored) {
    OutboxDiff diff;
    std::size_t matched = 0;
    for (const OutboxItem& item : outbox) {
        auto found = stored.find(item.id);
        if (found == stored.end()) {
            diff.added.push_back(item);
            continue;
        }
        ++matched;
        // An item that differs only outside the fingerprint, say in its quantity, is not reported.
        if (!(found->second == OutboxFingerprint::of(item))) {
            diff.changed.push_back(item);
        }
    }
    // Fewer matches than stored ids, say 4 against 5, means a stored id is gone; only then is the
    // id set built.
    if (matched < stored.size()) {
        std::unordered_set<Uuid> present;
        present.reserve(outbox.size());
        for (const OutboxItem& item : outbox) {
            present.insert(item.id);
        }
        for (const auto& [id, fingerprint] : stored) {
            if (!present.contains(id)) {
                diff.dropped.push_back(id);
            }
        }
    }
    return diff;
}

} // namespace vantorel
