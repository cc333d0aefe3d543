/*
 * Builds the scan library value, codes it as JSON, repairs it after decoding and maintains its
 * derived index. Decoding fills a separate library, repairs it, indexes it and then moves it over
 * the caller's. The index stores positions into the entries array, so appending an entry merely
 * extends it, while removing or shifting entries calls for a full rebuild. Reading a list's
 * entries and comparing two libraries go through those positions and rely on an index that matches
 * the arrays.
 */
#include "core/library/ScanLibrary.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"
#include "core/library/LibraryCoding.h"
#include "core/library/Quantity.h"

#include <algorithm>

namespace vantorel {
namespace {

using namespace librarycoding;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Has static storage so that the equality test can return a reference even for a list the index
// has no record of.
const std::vector<std::size_t>& noPositions() {
    static const std::vector<std::size_t> none;
    return none;
}

// Serves both JSON types; with ordered_json the order of these assignments is the key order of the
// output. The index and the environment are not written: read() rebuilds the one and takes the
// other from its target.
template <typename Json> void write(Json& json, const ScanLibrary& library) {
    json = Json::object();
    json["schemaVersion"] = library.schemaVersion;
    json["lists"] = library.lists;
    json["entries"] = library.entries;
    json["outbox"] = library.outbox;
    json["nextSeq"] = library.nextSeq;
}

// Elements fail under their own path, as in "entries[3].code".
template <typename T, typename Json> std::vector<T> requiredArray(const Json& object, const char* key) {
    const Json& array = jsonRequired(object, key);
    if (!array.is_array()) {
        typeMismatch(key, "an array");
    }
    std::vector<T> values;
    values.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        values.push_back(decode<T>(array[i], std::string(key) + "[" + std::to_string(i) + "]"));
    }
    return values;
}

template <typename Json> void read(const Json& json, ScanLibrary& library) {
    requireObject(json);
    // Decoding goes into a local library, so an exception from a missing or mistyped key leaves
    // the caller's library as it was.
    ScanLibrary read(library.environment);
    read.schemaVersion = required<std::int64_t>(json, "schemaVersion");
    read.lists = requiredArray<ScanList>(json, "lists");
    read.entries = requiredArray<ScanEntry>(json, "entries");
    read.outbox = requiredArray<OutboxItem>(json, "outbox");
    read.nextSeq = required<std::int64_t>(json, "nextSeq");
    // Repair comes first because it erases entries and closes outbox items, which would make an
    // index built earlier wrong.
    read.repairAfterLoad();
    read.rebuildIndex();
    library = std::move(read);
}

} // namespace

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Canonical equivalence never relates two different ASCII strings, so the byte comparison
    // above has already settled this case.
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return unicode::canonicallyEqual(a, b);
}

ScanLibrary::ScanLibrary(std::string_view defaultListName, double now, LibraryEnvironment environment)
    : environment(std::move(environment)) {
    ScanList first = makeList(defaultListName, ListKind::log, now);
    index.lists.emplace(first.id, ListIndex{});
    lists.push_back(std::move(first));
}

std::string ScanLibrary::codeKey(std::string_view code) {
    // The empty test must stand first, since front() and back() need a character. Bytes from 0x80
    // up fail the range test whether char is signed or not. "AB 12" is its own key, while " AB"
    // goes through the sanitizer.
    bool plain = !code.empty() && code.front() != ' ' && code.back() != ' ' &&
                 std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    return plain ? std::string(code) : TextSanitizer::sanitize(code, true);
}

std::string ScanLibrary::normalizedListName(std::string_view name) {
    constexpr std::size_t maximumScalars = 64;
    std::string sanitized = TextSanitizer::sanitize(name, true);
    if (unicode::scalarCount(sanitized) <= maximumScalars) {
        return sanitized;
    }
    // The cut can fall right after a space, so the shortened name is sanitized and trimmed once
    // more.
    return TextSanitizer::sanitize(unicode::characterPrefixFittingScalars(sanitized, maximumScalars), true);
}

// Only builds the value; the caller has to add it to lists and see that the index gets a record
// for it.
ScanList ScanLibrary::makeList(std::string_view name, ListKind kind, double now) {
    ScanList list;
    list.id = environment.newId();
    list.name = normalizedListName(name);
    list.kind = kind;
    list.createdAt = now;
    list.updatedAt = now;
    return list;
}

void ScanLibrary::repairAfterLoad() {
    std::unordered_map<Uuid, ListKind> kinds;
    for (const ScanList& list : lists) {
        // With a repeated list id the first list wins, as it does in listPosition.
        kinds.emplace(list.id, list.kind);
    }
    std::erase_if(entries, [&](const ScanEntry& entry) { return !kinds.contains(entry.listId); });

    std::stable_sort(outbox.begin(), outbox.end(),
                     [](const OutboxItem& a, const OutboxItem& b) { return a.seq < b.seq; });
    // After the sort the last item has the highest seq. With items 3 and 9 and a stored nextSeq of
    // 5 the result is 10; a stored 20 stays 20.
    std::int64_t candidate = outbox.empty() ? 1 : quantity::saturatingAdd(outbox.back().seq, 1);
    nextSeq = std::max({nextSeq, candidate, std::int64_t{1}});

    // Points into entries, which must not grow or shrink while this map is in use. For a repeated
    // entry id the last one wins, as in entryPosition.
    std::unordered_map<Uuid, const std::optional<Delivery>*> deliveries;
    deliveries.reserve(entries.size());
    for (const ScanEntry& entry : entries) {
        deliveries.insert_or_assign(entry.id, &entry.lastDelivery);
    }
    std::unordered_set<Uuid> pending;
    for (OutboxItem& item : outbox) {
        if (item.isResolved()) {
            continue;
        }
        auto found = deliveries.find(item.entryId);
        const std::optional<Delivery>* delivery = found == deliveries.end() ? nullptr : found->second;
        // An open item keeps waiting if its entry's delivery is queued or belongs to another
        // computer. If the entry already holds a final state for the same computer, or has no
        // delivery, the item is closed as notSent.
        bool stillWaiting = delivery && delivery->has_value() &&
                            ((*delivery)->state == DeliveryState::queued ||
                             !sameText((*delivery)->computerId, item.computerId));
        if (stillWaiting) {
            pending.insert(item.entryId);
        } else {
            item.state = DeliveryState::notSent;
            item.reason.reset();
            item.detail.reset();
        }
    }

    std::unordered_set<Uuid> touched;
    for (ScanEntry& entry : entries) {
        // The list's kind overrides the decoded flag. at() finds its key because entries without a
        // list were erased above.
        entry.isChecklistEntry = kinds.at(entry.listId) == ListKind::check;
        // The reverse check: a queued delivery with no open item left would wait forever. It needs
        // the complete pending set, hence the outbox loop before this one.
        if (entry.lastDelivery && entry.lastDelivery->state == DeliveryState::queued &&
            !pending.contains(entry.id)) {
            entry.lastDelivery->state = DeliveryState::notSent;
            touched.insert(entry.listId);
        }
    }
    for (ScanList& list : lists) {
        if (touched.contains(list.id)) {
            // One step per list, however many of its entries changed; updatedAt stays as decoded.
            list.revision = quantity::saturatingAdd(list.revision, 1);
        }
    }
}

void ScanLibrary::rebuildIndex() {
    LibraryIndex rebuilt;
    rebuilt.entryPosition.reserve(entries.size());
    for (const ScanList& list : lists) {
        rebuilt.lists.insert_or_assign(list.id, ListIndex{});
    }
    // Sized up front: a million entries must not rehash their way in.
    std::unordered_map<Uuid, std::size_t> sizes;
    for (const ScanEntry& entry : entries) {
        ++sizes[entry.listId];
    }
    for (const auto& [listId, size] : sizes) {
        ListIndex& listIndex = rebuilt.lists[listId];
        listIndex.positions.reserve(size);
        listIndex.byCode.reserve(size);
    }
    // Remembers the record of the previous entry's list, so a run of entries from one list costs a
    // single lookup. The sizing loop has already created these records, so the lookup inserts
    // nothing that could disturb the pointer.
    ListIndex* listIndex = nullptr;
    const Uuid* listId = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScanEntry& entry = entries[i];
        rebuilt.entryPosition.insert_or_assign(entry.id, i);
        if (!listId || *listId != entry.listId) {
            listIndex = &rebuilt.lists[entry.listId];
            listId = &entry.listId;
        }
        listIndex->append(i, codeKey(entry.code));
    }
    rebuilt.outboxSeq.reserve(outbox.size());
    for (const OutboxItem& item : outbox) {
        rebuilt.outboxSeq.insert_or_assign(item.id, item.seq);
        // Keeps the highest seq per entry: items 4 and 7 for one entry leave 7, in whichever order
        // they come.
        auto [latest, inserted] = rebuilt.latestItemSeq.try_emplace(item.entryId, item.seq);
        if (!inserted) {
            latest->second = std::max(latest->second, item.seq);
        }
        if (item.isResolved()) {
            ++rebuilt.resolvedOutboxCount;
        }
    }
    index = std::move(rebuilt);
}

// The new entry goes to the end, so existing positions stay valid and no rebuild is needed. The
// index is updated before the move empties the entry. The list's revision is left to the caller.
void ScanLibrary::appendEntry(ScanEntry entry) {
    std::size_t position = entries.size();
    index.entryPosition.insert_or_assign(entry.id, position);
    index.lists[entry.listId].append(position, codeKey(entry.code));
    entries.push_back(std::move(entry));
}

// The pointer leads into lists and is invalidated when a list is added or removed.
const ScanList* ScanLibrary::list(const Uuid& id) const {
    std::optional<std::size_t> position = listPosition(id);
    return position ? &lists[*position] : nullptr;
}

std::optional<std::size_t> ScanLibrary::listPosition(const Uuid& id) const {
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<ScanEntry> ScanLibrary::entriesInList(const Uuid& listId) const {
    std::vector<ScanEntry> result;
    if (auto found = index.lists.find(listId); found != index.lists.end()) {
        result.reserve(found->second.positions.size());
        for (std::size_t position : found->second.positions) {
            result.push_back(entries[position]);
        }
    }
    return result;
}

// The position must be valid; it is not checked here.
void ScanLibrary::touchList(std::size_t listPosition, double now) {
    ScanList& list = lists[listPosition];
    list.updatedAt = now;
    list.revision = quantity::saturatingAdd(list.revision, 1);
}

// The lists are known to be equal before entries are compared, so walking the left side's lists
// covers both. Entries stored as A1, B1, A2 equal A1, A2, B1, because each list still reads the
// same.
bool operator==(const ScanLibrary& left, const ScanLibrary& right) {
    if (left.schemaVersion != right.schemaVersion || left.nextSeq != right.nextSeq ||
        left.lists != right.lists || left.outbox != right.outbox ||
        left.entries.size() != right.entries.size()) {
        return false;
    }
    auto positionsOf = [](const ScanLibrary& library, const Uuid& listId) -> const std::vector<std::size_t>& {
        auto found = library.index.lists.find(listId);
        return found == library.index.lists.end() ? noPositions() : found->second.positions;
    };
    for (const ScanList& list : left.lists) {
        const std::vector<std::size_t>& mine = positionsOf(left, list.id);
        const std::vector<std::size_t>& theirs = positionsOf(right, list.id);
        if (mine.size() != theirs.size()) {
            return false;
        }
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (left.entries[mine[i]] != right.entries[theirs[i]]) {
                return false;
            }
        }
    }
    return true;
}

void to_json(nlohmann::json& json, const ScanLibrary& library) {
    write(json, library);
}
void from_json(const nlohmann::json& json, ScanLibrary& library) {
    read(json, library);
}
void to_json(nlohmann::ordered_json& json, const ScanLibrary& library) {
    write(json, library);
}
void from_json(const nlohmann::ordered_json& json, ScanLibrary& library) {
    read(json, library);
}

} // namespace vantorel
