// The outbox: items addressed to computers and the answers they bring back.
#include "core/library/Quantity.h"
#include "core/library/ScanLibrary.h"

#include <algorithm>

namespace vantorel {
namespace {

// Resolved items kept after a pruning pass, and the count that starts one.
constexpr std::int64_t keptResolvedItems = 1000;
// A pass starts at 1101 resolved items and goes down to 1000, so it removes at least 101 at once
// and the outbox is not rewritten after every answer.
constexpr std::int64_t pruneAbove = 1100;

// What a list or resend sends of an entry: one scan for a log, else its count.
std::int64_t quantityToSend(const ScanList& list, const ScanEntry& entry) {
    return list.kind == ListKind::log ? 1 : entry.quantity;
}

} // namespace

// The enqueue methods and resend use this set to avoid queuing an entry twice for one computer; an
// item waiting for another computer does not count. It walks the whole outbox, so enqueueList and
// resend build it once, before their loops.
std::unordered_set<Uuid> ScanLibrary::queuedEntries(const std::string& computerId) const {
    std::unordered_set<Uuid> queued;
    for (const OutboxItem& item : outbox) {
        if (!item.isResolved() && sameText(item.computerId, computerId)) {
            queued.insert(item.entryId);
        }
    }
    return queued;
}

// Last step shared by the live, list and resend paths. The item copies the code, symbology and
// list name, so later edits to the entry or list do not alter it. Callers pass a valid entry
// position and copy the returned item before the outbox grows again.
OutboxItem& ScanLibrary::recordItem(std::size_t entryPosition, const ScanList& list,
                                    const std::string& computerId, OutboxOrigin origin, std::int64_t quantity,
                                    double now) {
    ScanEntry& entry = entries[entryPosition];
    OutboxItem item;
    item.id = environment.newId();
    item.entryId = entry.id;
    item.computerId = computerId;
    item.seq = nextSeq;
    item.origin = origin;
    item.code = entry.code;
    item.symbology = entry.symbology;
    item.quantity = quantity;
    item.listName = list.name;
    item.createdAt = now;
    item.updatedAt = now;
    // Rising numbers keep the outbox sorted by seq, which outboxPosition needs for its binary
    // search. A saturated number may repeat but does not wrap, so the order still holds.
    nextSeq = quantity::saturatingAdd(nextSeq, 1);
    index.outboxSeq.insert_or_assign(item.id, item.seq);
    // From here on applyDelivery ignores answers to earlier items of this entry.
    index.latestItemSeq.insert_or_assign(entry.id, item.seq);
    entry.lastDelivery = Delivery{DeliveryState::queued, std::nullopt, std::nullopt, computerId, now};
    outbox.push_back(std::move(item));
    return outbox.back();
}

std::optional<OutboxItem> ScanLibrary::enqueueLive(const Uuid& entryId, const std::string& computerId,
                                                   double now) {
    auto found = index.entryPosition.find(entryId);
    if (found == index.entryPosition.end()) {
        return std::nullopt;
    }
    const ScanList* owner = list(entries[found->second].listId);
    // Only entries of log lists are sent live. An unknown entry, another kind of list and an entry
    // already waiting for this computer all give nullopt.
    if (!owner || owner->kind != ListKind::log || queuedEntries(computerId).contains(entryId)) {
        return std::nullopt;
    }
    return recordItem(found->second, *owner, computerId, OutboxOrigin::live, 1, now);
}

std::vector<OutboxItem> ScanLibrary::enqueueList(const Uuid& listId, const std::string& computerId,
                                                 double now) {
    std::vector<OutboxItem> created;
    std::optional<std::size_t> listAt = listPosition(listId);
    if (!listAt) {
        return created;
    }
    const std::unordered_set<Uuid> queued = queuedEntries(computerId);
    if (auto found = index.lists.find(listId); found != index.lists.end()) {
        for (std::size_t position : found->second.positions) {
            const ScanEntry& entry = entries[position];
            std::int64_t amount = quantityToSend(lists[*listAt], entry);
            // In lists other than logs an entry with a count of zero has nothing to send: counts
            // of 0 and 3 create a single item, with quantity 3.
            if (queued.contains(entry.id) || amount <= 0) {
                continue;
            }
            created.push_back(
                recordItem(position, lists[*listAt], computerId, OutboxOrigin::list, amount, now));
        }
    }
    // A send that queued nothing leaves lastSentAt alone, so hasUnsentChanges still answers as
    // before.
    if (!created.empty()) {
        lists[*listAt].lastSentAt = now;
    }
    return created;
}

std::vector<OutboxItem> ScanLibrary::resend(const std::unordered_set<Uuid>& entryIds,
                                            const std::string& computerId, double now) {
    const std::unordered_set<Uuid> queued = queuedEntries(computerId);
    std::vector<std::size_t> positions;
    for (const Uuid& id : entryIds) {
        auto found = index.entryPosition.find(id);
        if (!queued.contains(id) && found != index.entryPosition.end()) {
            positions.push_back(found->second);
        }
    }
    // The set of ids has no order of its own. Sorting by position gives the new items their seq
    // numbers in the order of the entries.
    std::sort(positions.begin(), positions.end());
    std::vector<OutboxItem> created;
    for (std::size_t position : positions) {
        const ScanList* owner = list(entries[position].listId);
        if (!owner) {
            continue;
        }
        std::int64_t amount = quantityToSend(*owner, entries[position]);
        if (amount <= 0) {
            continue;
        }
        created.push_back(recordItem(position, *owner, computerId, OutboxOrigin::resend, amount, now));
    }
    return created;
}

void ScanLibrary::updateOutboxItem(const Uuid& itemId, DeliveryState state, std::optional<std::string> reason,
                                   std::optional<std::string> detail, double at) {
    // An answer cannot put an item back in the queue, so the resolved count never has to go down
    // here.
    if (state == DeliveryState::queued) {
        return;
    }
    std::optional<std::size_t> position = outboxPosition(itemId);
    if (!position) {
        return;
    }
    OutboxItem& item = outbox[*position];
    // Tested before the state is overwritten, so only the first answer raises the count. A later
    // answer still replaces the state, reason and detail.
    if (!item.isResolved()) {
        ++index.resolvedOutboxCount;
    }
    item.state = state;
    item.reason = std::move(reason);
    item.detail = std::move(detail);
    item.updatedAt = at;
    // Must run before pruning, which can move or remove the item this reference names.
    applyDelivery(item);
    pruneResolvedOutbox();
}

// Resolves the waiting items of one computer, or of all computers when no id is given. One time is
// read up front and shared by the whole group.
void ScanLibrary::markQueuedNotSent(const std::optional<std::string>& computerId) {
    const double now = environment.now();
    for (OutboxItem& item : outbox) {
        if (item.isResolved() || (computerId && !sameText(item.computerId, *computerId))) {
            continue;
        }
        item.state = DeliveryState::notSent;
        item.reason.reset();
        item.detail.reset();
        item.updatedAt = now;
        ++index.resolvedOutboxCount;
        applyDelivery(item);
    }
    // Pruning shifts and drops outbox elements, so it has to wait until the loop over them has
    // ended.
    pruneResolvedOutbox();
}

std::vector<OutboxItem> ScanLibrary::queuedItems(const std::string& computerId) const {
    std::vector<OutboxItem> queued;
    for (const OutboxItem& item : outbox) {
        if (!item.isResolved() && sameText(item.computerId, computerId)) {
            queued.push_back(item);
        }
    }
    return queued;
}

bool ScanLibrary::hasUnsentChanges(const Uuid& listId) const {
    const ScanList* found = list(listId);
    // A list that is unknown or was never sent reports false. The edit must be later than the
    // send: sent at 50 and updated at 50 counts as unchanged.
    return found && found->lastSentAt && found->updatedAt > *found->lastSentAt;
}

// Finds the item's seq by its id, then searches the outbox for that number, which avoids keeping
// positions that every pruning pass would shift.
std::optional<std::size_t> ScanLibrary::outboxPosition(const Uuid& itemId) const {
    auto found = index.outboxSeq.find(itemId);
    if (found == index.outboxSeq.end()) {
        return std::nullopt;
    }
    const std::int64_t seq = found->second;
    auto first =
        std::lower_bound(outbox.begin(), outbox.end(), seq,
                         [](const OutboxItem& item, std::int64_t value) { return item.seq < value; });
    // Items can share a number once nextSeq has saturated, so the id decides within the run of
    // equal numbers.
    for (auto it = first; it != outbox.end() && it->seq == seq; ++it) {
        if (it->id == itemId) {
            return static_cast<std::size_t>(it - outbox.begin());
        }
    }
    return std::nullopt;
}

void ScanLibrary::applyDelivery(const OutboxItem& item) {
    auto found = index.entryPosition.find(item.entryId);
    if (found == index.entryPosition.end()) {
        return;
    }
    // If items 5 and 8 belong to the same entry, a late answer to 5 must not replace the delivery
    // shown for 8.
    if (auto latest = index.latestItemSeq.find(item.entryId);
        latest != index.latestItemSeq.end() && item.seq < latest->second) {
        return;
    }
    entries[found->second].lastDelivery =
        Delivery{item.state, item.reason, item.detail, item.computerId, item.updatedAt};
}

// Drops the oldest resolved items and closes the gaps in place, keeping seq order; queued items
// stay whatever their age. latestItemSeq is not touched, so an older queued item cannot overwrite
// the delivery of a newer one that was pruned.
void ScanLibrary::pruneResolvedOutbox() {
    if (index.resolvedOutboxCount <= pruneAbove) {
        return;
    }
    std::int64_t toRemove = index.resolvedOutboxCount - keptResolvedItems;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < outbox.size(); ++i) {
        if (toRemove > 0 && outbox[i].isResolved()) {
            index.outboxSeq.erase(outbox[i].id);
            --toRemove;
            --index.resolvedOutboxCount;
            continue;
        }
        // Until the first removal both positions are equal, and moving an item onto itself could
        // lose its contents.
        if (kept != i) {
            outbox[kept] = std::move(outbox[i]);
        }
        ++kept;
    }
    outbox.resize(kept);
}

} // namespace vantorel
