// Editing, merging and removing entries.
#include "core/base/Unicode.h"
#include "core/library/Quantity.h"
#include "core/library/ScanLibrary.h"

#include <algorithm>

namespace vantorel {

// Works on a copy and writes it back only if something differs, so an edit that changes nothing
// leaves the list's revision alone. An absent argument keeps its field; an unknown entry or list
// gives no id.
std::optional<Uuid> ScanLibrary::editEntry(const Uuid& entryId, std::optional<std::string> code,
                                           std::optional<std::string> note,
                                           std::optional<std::int64_t> quantity) {
    auto found = index.entryPosition.find(entryId);
    if (found == index.entryPosition.end()) {
        return std::nullopt;
    }
    const std::size_t position = found->second;
    ScanEntry edited = entries[position];
    std::optional<std::size_t> listAt = listPosition(edited.listId);
    if (!listAt) {
        return std::nullopt;
    }
    const ListKind kind = lists[*listAt].kind;

    bool changed = false;
    bool codeChanged = false;
    if (code) {
        std::string trimmed(unicode::trimWhitespacesAndNewlines(*code));
        // A code that is blank after trimming is ignored, so an edit cannot empty it.
        if (!trimmed.empty() && !sameText(trimmed, edited.code)) {
            if (auto listIndex = index.lists.find(edited.listId); listIndex != index.lists.end()) {
                // Moves the position to its new key while edited.code still holds the old text;
                // after the assignment below the old key could no longer be derived.
                listIndex->second.recode(position, codeKey(edited.code), codeKey(trimmed));
            }
            edited.code = std::move(trimmed);
            changed = codeChanged = true;
        }
    }
    // Unlike the code, a note may be set to an empty string, which removes it.
    if (note && !sameText(*note, edited.note)) {
        edited.note = std::move(*note);
        changed = true;
    }
    if (quantity) {
        // A checklist item may go down to 0, other entries to 1: a request for -3 gives 0 or 1.
        // The parameter does not hide the namespace, as a name before :: is looked up among
        // namespaces and types only.
        std::int64_t clamped = quantity::clamped(*quantity, kind == ListKind::check ? 0 : 1);
        if (clamped != edited.quantity) {
            edited.quantity = clamped;
            changed = true;
        }
    }
    if (!changed) {
        return entryId;
    }
    entries[position] = std::move(edited);

    // Log lists may repeat a code, but in the other kinds an edit that makes two keys meet folds
    // the entries together. Changing "B" to "A" beside an existing "A" adds this entry's quantity
    // to that one, whose id is returned. The merge touches the list and rebuilds the index itself.
    if (codeChanged && kind != ListKind::log) {
        if (auto listIndex = index.lists.find(entries[position].listId); listIndex != index.lists.end()) {
            auto byKey = listIndex->second.byCode.find(codeKey(entries[position].code));
            if (byKey != listIndex->second.byCode.end()) {
                for (std::size_t other : byKey->second) {
                    if (other != position) {
                        return mergeEntries(position, other, *listAt);
                    }
                }
            }
        }
    }
    touchList(*listAt, environment.now());
    return entryId;
}

Uuid ScanLibrary::mergeEntries(std::size_t sourcePosition, std::size_t targetPosition,
                               std::size_t listPosition) {
    // A copy, because the entry is erased before its id is last used.
    const ScanEntry source = entries[sourcePosition];
    ScanEntry& target = entries[targetPosition];
    // A checklist item not yet scanned takes over the time and symbology of the scans it receives.
    if (target.isChecklistEntry && target.quantity == 0 && source.quantity > 0) {
        target.scannedAt = source.scannedAt;
        target.symbology = source.symbology;
    }
    target.quantity = quantity::capped(quantity::saturatingAdd(target.quantity, source.quantity));
    if (source.expectedQuantity) {
        // A missing expectation on the target counts as 0, so none and 5 give 5. If the source has
        // none, the target's stays as it is.
        target.expectedQuantity = quantity::capped(
            quantity::saturatingAdd(target.expectedQuantity.value_or(0), *source.expectedQuantity));
    }
    if (target.note.empty()) {
        target.note = source.note;
    }
    // Copied before the erase, which shifts later entries and leaves the target reference
    // unusable.
    const Uuid targetId = target.id;

    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(sourcePosition));
    removeQueuedItems({source.id});
    touchList(listPosition, environment.now());
    rebuildIndex();
    return targetId;
}

void ScanLibrary::deleteEntries(const std::unordered_set<Uuid>& entryIds) {
    std::unordered_set<Uuid> touched;
    for (const Uuid& id : entryIds) {
        if (auto found = index.entryPosition.find(id); found != index.entryPosition.end()) {
            // The lists must be collected while the entries and their positions still exist.
            touched.insert(entries[found->second].listId);
        }
    }
    if (touched.empty()) {
        return;
    }
    std::erase_if(entries, [&](const ScanEntry& entry) { return entryIds.contains(entry.id); });
    removeQueuedItems(entryIds);
    touchLists(touched, environment.now());
    rebuildIndex();
}

void ScanLibrary::clearList(const Uuid& listId) {
    std::optional<std::size_t> listAt = listPosition(listId);
    if (!listAt) {
        return;
    }
    const ScanList& list = lists[*listAt];
    std::unordered_set<Uuid> removed;
    std::unordered_set<Uuid> reset;
    if (auto found = index.lists.find(listId); found != index.lists.end()) {
        for (std::size_t position : found->second.positions) {
            ScanEntry& entry = entries[position];
            // Outside a checklist each entry is removed; in a checklist just the extras without an
            // expected quantity are.
            if (list.kind != ListKind::check || !entry.expectedQuantity) {
                removed.insert(entry.id);
                continue;
            }
            // Entries already in the reset state are passed over, so clearing an untouched
            // checklist does not raise its revision. The creation time is also what
            // createChecklist gives its items as scannedAt.
            if (entry.quantity != 0 || entry.lastDelivery || entry.isDuplicate ||
                entry.scannedAt != list.createdAt) {
                entry.quantity = 0;
                entry.lastDelivery.reset();
                entry.isDuplicate = false;
                entry.scannedAt = list.createdAt;
                reset.insert(entry.id);
            }
        }
    }
    if (removed.empty() && reset.empty()) {
        return;
    }
    // Removal goes by position: ids may repeat in damaged data, and only this list's own
    // entries are meant.
    std::vector<bool> drop(entries.size(), false);
    if (auto found = index.lists.find(listId); found != index.lists.end()) {
        for (std::size_t position : found->second.positions) {
            drop[position] = removed.contains(entries[position].id);
        }
    }
    // Closes the gaps in place and keeps the order: with position 1 of four dropped, 2 moves to 1,
    // 3 moves to 2, and the array shrinks to three.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!drop[i]) {
            if (kept != i) {
                entries[kept] = std::move(entries[i]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
    // Reset entries lose their queued items too. The sets may be joined only now, since the drop
    // flags were derived from removed alone.
    removed.merge(reset);
    removeQueuedItems(removed);
    touchList(*listAt, environment.now());
    rebuildIndex();
}

void ScanLibrary::touchLists(const std::unordered_set<Uuid>& listIds, double now) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (listIds.contains(lists[i].id)) {
            touchList(i, now);
        }
    }
}

// Resolved items stay, and the remaining items keep their ascending seq.
void ScanLibrary::removeQueuedItems(const std::unordered_set<Uuid>& entryIds) {
    std::erase_if(outbox, [&](const OutboxItem& item) {
        return !item.isResolved() && entryIds.contains(item.entryId);
    });
}

} // namespace vantorel
