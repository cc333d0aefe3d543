// Lists, checklists and adding scans.
#include "core/base/Unicode.h"
#include "core/library/Quantity.h"
#include "core/library/ScanLibrary.h"

#include <algorithm>
#include <unordered_map>

namespace vantorel {

// Archived lists do not count, so a library holding nothing else still gets a new log list.
void ScanLibrary::ensureActiveList(std::string_view name, double now) {
    if (std::any_of(lists.begin(), lists.end(), [](const ScanList& list) { return !list.isArchived; })) {
        return;
    }
    createList(name, ListKind::log, now);
}

// Returns a copy, which does not follow later changes to the stored list. The empty index record
// is added here, so no rebuild is needed.
ScanList ScanLibrary::createList(std::string_view name, ListKind kind, double now) {
    ScanList list = makeList(name, kind, now);
    index.lists.insert_or_assign(list.id, ListIndex{});
    lists.push_back(list);
    return list;
}

// Items whose codes share a key become one entry, in order of first appearance and with the first
// item's spelling and symbology. Quantities 2, -1 and 3 for one code give an expectation of 5.
ScanList ScanLibrary::createChecklist(std::string_view name, const std::vector<ChecklistItem>& items,
                                      double now) {
    ScanList list = createList(name, ListKind::check, now);

    struct Merged {
        std::string code;
        std::int64_t total = 0;
        Symbology symbology = Symbology::unknown;
    };
    std::unordered_map<std::string, std::size_t> slots;
    std::vector<Merged> merged;
    for (const ChecklistItem& item : items) {
        std::string_view code = unicode::trimWhitespacesAndNewlines(item.code);
        std::string key = codeKey(code);
        // Nothing is left to file the item under, so it is skipped.
        if (key.empty()) {
            continue;
        }
        std::int64_t amount = item.quantity < 1 ? 0 : quantity::capped(item.quantity);
        // merged.size() is the slot the new element will take; for a known key try_emplace keeps
        // the earlier slot.
        auto [slot, isNew] = slots.try_emplace(std::move(key), merged.size());
        if (isNew) {
            merged.push_back({std::string(code), 0, item.symbology});
        }
        Merged& target = merged[slot->second];
        // Both operands are already capped, so the plain addition cannot overflow.
        target.total = quantity::capped(target.total + amount);
    }

    for (Merged& item : merged) {
        ScanEntry entry;
        entry.id = environment.newId();
        entry.listId = list.id;
        entry.code = std::move(item.code);
        entry.symbology = item.symbology;
        entry.scannedAt = now;
        entry.quantity = 0;
        // A code listed solely with quantities below 1 has a total of 0 and is still expected
        // once.
        entry.expectedQuantity = quantity::clamped(item.total, 1);
        entry.isChecklistEntry = true;
        appendEntry(std::move(entry));
    }
    return list;
}

ScanList ScanLibrary::createChecklist(std::string_view name,
                                      const std::vector<std::pair<std::string, std::int64_t>>& codes,
                                      double now) {
    std::vector<ChecklistItem> items;
    items.reserve(codes.size());
    for (const auto& [code, expected] : codes) {
        items.push_back({code, expected, Symbology::unknown});
    }
    return createChecklist(name, items, now);
}

// Entries with quantity 0 are left out, and repeated codes add up: a log holding "A" three times
// at quantity 1 gives one item expecting 3.
std::optional<ScanList> ScanLibrary::createChecklist(const Uuid& sourceListId, std::string_view name,
                                                     double now) {
    if (!list(sourceListId)) {
        return std::nullopt;
    }
    // The items own copies of the codes, as creating the checklist appends to entries and may move
    // the source entries in memory.
    std::vector<ChecklistItem> items;
    if (auto found = index.lists.find(sourceListId); found != index.lists.end()) {
        for (std::size_t position : found->second.positions) {
            const ScanEntry& entry = entries[position];
            if (entry.quantity > 0) {
                items.push_back({entry.code, entry.quantity, entry.symbology});
            }
        }
    }
    return createChecklist(name, items, now);
}

void ScanLibrary::renameList(const Uuid& id, std::string_view name) {
    std::optional<std::size_t> position = listPosition(id);
    std::string normalized = normalizedListName(name);
    // A name that normalizes to nothing or to the current one changes nothing, not even the
    // revision.
    if (!position || normalized.empty() || normalized == lists[*position].name) {
        return;
    }
    ScanList& target = lists[*position];
    target.name = std::move(normalized);
    target.revision = quantity::saturatingAdd(target.revision, 1);
}

void ScanLibrary::setArchived(const Uuid& id, bool archived) {
    std::optional<std::size_t> position = listPosition(id);
    if (!position || lists[*position].isArchived == archived) {
        return;
    }
    // The list itself is unarchived at this point, so a count of 1 means it is the last one.
    // Unarchiving has no such limit.
    if (archived &&
        std::count_if(lists.begin(), lists.end(), [](const ScanList& l) { return !l.isArchived; }) < 2) {
        return;
    }
    ScanList& target = lists[*position];
    target.isArchived = archived;
    target.revision = quantity::saturatingAdd(target.revision, 1);
}

// The ids are gathered through the old index while entries are still in place, because removing
// queued items needs them after the entries are gone. Erasing the list first does no harm to that,
// as the index holds positions of entries, not of lists.
void ScanLibrary::deleteList(const Uuid& id, std::string_view fallbackName) {
    std::optional<std::size_t> position = listPosition(id);
    if (!position) {
        return;
    }
    lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(*position));
    std::unordered_set<Uuid> removed;
    if (auto found = index.lists.find(id); found != index.lists.end()) {
        for (std::size_t entryPosition : found->second.positions) {
            removed.insert(entries[entryPosition].id);
        }
    }
    std::erase_if(entries, [&](const ScanEntry& entry) { return entry.listId == id; });
    removeQueuedItems(removed);
    if (std::none_of(lists.begin(), lists.end(), [](const ScanList& list) { return !list.isArchived; })) {
        // Added without an index record; the rebuild below creates it.
        lists.push_back(makeList(fallbackName, ListKind::log, environment.now()));
    }
    rebuildIndex();
}

// A matching list is used even when archived. Otherwise the first unarchived list takes the scan,
// or the first list if each one is archived.
std::size_t ScanLibrary::listPositionForScan(const Uuid& listId, double now) {
    if (lists.empty()) {
        createList("", ListKind::log, now);
        return 0;
    }
    if (std::optional<std::size_t> position = listPosition(listId)) {
        return *position;
    }
    auto active =
        std::find_if(lists.begin(), lists.end(), [](const ScanList& list) { return !list.isArchived; });
    return active == lists.end() ? 0 : static_cast<std::size_t>(active - lists.begin());
}

void ScanLibrary::incrementEntry(std::size_t entryPosition, std::size_t listPosition, Symbology symbology,
                                 double now) {
    ScanEntry& entry = entries[entryPosition];
    // Until its first scan a checklist item carries the creation time and the symbology it was
    // listed with. That scan replaces both; later ones leave them.
    if (entry.isChecklistEntry && entry.quantity == 0) {
        entry.scannedAt = now;
        entry.symbology = symbology;
    }
    entry.quantity = quantity::capped(quantity::saturatingAdd(entry.quantity, 1));
    touchList(listPosition, now);
}

// Finds the entries filed under the code's key, then lets the list's kind decide whether to
// append, count or leave things alone. The outcome carries a copy of the entry as it stands
// afterwards.
AddOutcome ScanLibrary::addScan(std::string_view code, Symbology symbology, const Uuid& listId,
                                DuplicatePolicy policy, double now) {
    using Kind = AddOutcome::Kind;
    const std::size_t listAt = listPositionForScan(listId, now);
    const ScanList target = lists[listAt];

    // Points into the index. Appending files a new position there, so matches is not read again
    // after append.
    const PositionList* matches = nullptr;
    if (auto found = index.lists.find(target.id); found != index.lists.end()) {
        if (auto byKey = found->second.byCode.find(codeKey(code)); byKey != found->second.byCode.end()) {
            matches = &byKey->second;
        }
    }
    const bool seen = matches && !matches->empty();

    auto append = [&](bool isDuplicate) {
        ScanEntry entry;
        entry.id = environment.newId();
        entry.listId = target.id;
        entry.code = std::string(code);
        entry.symbology = symbology;
        entry.scannedAt = now;
        entry.quantity = 1;
        entry.isDuplicate = isDuplicate;
        entry.isChecklistEntry = target.kind == ListKind::check;
        // Passes a copy, since the entry is also the return value.
        appendEntry(entry);
        touchList(listAt, now);
        return entry;
    };
    auto increment = [&](std::size_t position) {
        incrementEntry(position, listAt, symbology, now);
        return entries[position];
    };

    switch (target.kind) {
    case ListKind::log:
        // A repeat is stored plainly under allow, stored and flagged under warn, and otherwise not
        // stored, in which case the last matching entry is reported.
        if (!seen || policy == DuplicatePolicy::allow) {
            return AddOutcome::of(Kind::added, append(false));
        }
        if (policy == DuplicatePolicy::warn) {
            return AddOutcome::of(Kind::duplicateWarned, append(true));
        }
        return AddOutcome::of(Kind::ignoredDuplicate, entries[matches->back()]);
    case ListKind::count:
        if (!seen) {
            return AddOutcome::of(Kind::added, append(false));
        }
        // The duplicate policy plays no part here: three scans of one code leave one entry with
        // quantity 3.
        return AddOutcome::of(Kind::incremented, increment(matches->front()));
    case ListKind::check:
        break;
    }

    if (!seen) {
        // The new entry has no expected quantity, which marks it as an extra.
        return AddOutcome::of(Kind::notOnList, append(false));
    }
    // An expected item takes precedence over extras filed under the same key.
    auto expected = std::find_if(matches->begin(), matches->end(), [&](std::size_t position) {
        return entries[position].expectedQuantity.has_value();
    });
    if (expected != matches->end()) {
        const std::size_t position = *expected;
        const ScanEntry& entry = entries[position];
        // With 3 expected, scans one to three are counted. Under ignore a fourth changes nothing;
        // under the other policies it raises the quantity to 4 and is reported as over.
        if (policy == DuplicatePolicy::ignore && entry.quantity >= *entry.expectedQuantity) {
            return AddOutcome::of(Kind::alreadyFound, entry);
        }
        ScanEntry counted = increment(position);
        bool over = *counted.expectedQuantity < counted.quantity;
        return AddOutcome::found(std::move(counted), over);
    }
    // Just extras match here. A repeated extra is counted on its first entry and still reported as
    // not on the list, unless the policy is to ignore it.
    if (policy == DuplicatePolicy::ignore) {
        return AddOutcome::of(Kind::ignoredDuplicate, entries[matches->front()]);
    }
    return AddOutcome::of(Kind::notOnList, increment(matches->front()));
}

} // namespace vantorel
