#pragma once

#include "core/codes/Symbology.h"
#include "core/library/AddOutcome.h"
#include "core/library/DuplicatePolicy.h"
#include "core/library/EntryFilter.h"
#include "core/library/EntrySort.h"
#include "core/library/LibraryEnvironment.h"
#include "core/library/LibraryIndex.h"
#include "core/library/ListStats.h"
#include "core/library/OutboxItem.h"
#include "core/library/ScanEntry.h"
#include "core/library/ScanList.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantorel {

// One line of a checklist being made: a code and the quantity expected of it.
struct ChecklistItem {
    std::string code;
    std::int64_t quantity = 0;
    Symbology symbology = Symbology::unknown;
};

// The phone's whole scan library as one value: lists, the entries of all lists in one array,
// the outbox and its sequence counter, and the derived index that every operation keeps
// current. Operations never throw: ids that match nothing make them no-ops, and limits are
// clamped. Quantities stop at 99999.
struct ScanLibrary {
    std::int64_t schemaVersion = 1;
    std::vector<ScanList> lists;
    std::vector<ScanEntry> entries;
    // Ascending seq.
    std::vector<OutboxItem> outbox;
    std::int64_t nextSeq = 1;
    LibraryIndex index;
    LibraryEnvironment environment;

    // No lists at all; what a decoder or the store fills.
    ScanLibrary() = default;
    explicit ScanLibrary(LibraryEnvironment environment) : environment(std::move(environment)) {}
    // A fresh library with one empty log list.
    ScanLibrary(std::string_view defaultListName, double now, LibraryEnvironment environment = {});

    // The key under which a code is filed: printable ASCII without a space at either end is
    // its own key, anything else is sanitized and trimmed first.
    static std::string codeKey(std::string_view code);
    // Sanitized, trimmed, at most 64 scalars, never splitting a character.
    static std::string normalizedListName(std::string_view name);

    // Consistency after decoding: orphan entries go, the outbox is ordered, nextSeq is
    // raised past it, queued items and deliveries with nothing behind them become notSent.
    // Call rebuildIndex after it.
    void repairAfterLoad();
    void rebuildIndex();
    void appendEntry(ScanEntry entry);

    // The first list with the id.
    const ScanList* list(const Uuid& id) const;
    std::optional<std::size_t> listPosition(const Uuid& id) const;
    // A list's entries in list order.
    std::vector<ScanEntry> entriesInList(const Uuid& listId) const;

    // Lists and checklists.
    void ensureActiveList(std::string_view name, double now);
    ScanList createList(std::string_view name, ListKind kind, double now);
    ScanList createChecklist(std::string_view name, const std::vector<ChecklistItem>& items, double now);
    ScanList createChecklist(std::string_view name,
                             const std::vector<std::pair<std::string, std::int64_t>>& codes, double now);
    // A checklist that expects what the source list counted.
    std::optional<ScanList> createChecklist(const Uuid& sourceListId, std::string_view name, double now);
    void renameList(const Uuid& id, std::string_view name);
    // Never archives the last unarchived list.
    void setArchived(const Uuid& id, bool archived);
    // Keeps answered outbox items of the list's entries; creates a log list when no
    // unarchived one is left.
    void deleteList(const Uuid& id, std::string_view fallbackName);

    // Adding scans.
    AddOutcome addScan(std::string_view code, Symbology symbology, const Uuid& listId, DuplicatePolicy policy,
                       double now);
    // The list a scan for this id goes to, creating one when there are no lists.
    std::size_t listPositionForScan(const Uuid& listId, double now);
    void incrementEntry(std::size_t entryPosition, std::size_t listPosition, Symbology symbology, double now);

    // Editing and removing. Returns the id of the entry holding the edited data: its own, or
    // the one it merged into.
    std::optional<Uuid> editEntry(const Uuid& entryId, std::optional<std::string> code,
                                  std::optional<std::string> note, std::optional<std::int64_t> quantity);
    Uuid mergeEntries(std::size_t sourcePosition, std::size_t targetPosition, std::size_t listPosition);
    void deleteEntries(const std::unordered_set<Uuid>& entryIds);
    // Empties a log or count list; a checklist keeps its expected entries, reset.
    void clearList(const Uuid& listId);
    void touchLists(const std::unordered_set<Uuid>& listIds, double now);

    // Outbox.
    std::optional<OutboxItem> enqueueLive(const Uuid& entryId, const std::string& computerId, double now);
    std::vector<OutboxItem> enqueueList(const Uuid& listId, const std::string& computerId, double now);
    std::vector<OutboxItem> resend(const std::unordered_set<Uuid>& entryIds, const std::string& computerId,
                                   double now);
    // Records a computer's answer (any state but queued).
    void updateOutboxItem(const Uuid& itemId, DeliveryState state, std::optional<std::string> reason,
                          std::optional<std::string> detail, double at);
    // Gives up on what is queued for one computer, or for all when none is named.
    void markQueuedNotSent(const std::optional<std::string>& computerId);
    std::vector<OutboxItem> queuedItems(const std::string& computerId) const;
    bool hasUnsentChanges(const Uuid& listId) const;
    std::optional<std::size_t> outboxPosition(const Uuid& itemId) const;
    void applyDelivery(const OutboxItem& item);
    void pruneResolvedOutbox();

    // Queries.
    std::vector<ScanEntry> queryEntries(const Uuid& listId, const EntryFilter& filter, EntrySort sort) const;
    void sortPositions(std::vector<std::size_t>& positions, EntrySort sort) const;
    ListStats stats(const Uuid& listId) const;

    // The stored content; entries compare per list, whatever their interleaving. The index
    // and the environment are not compared.
    friend bool operator==(const ScanLibrary& left, const ScanLibrary& right);

  private:
    ScanList makeList(std::string_view name, ListKind kind, double now);
    void touchList(std::size_t listPosition, double now);
    std::unordered_set<Uuid> queuedEntries(const std::string& computerId) const;
    OutboxItem& recordItem(std::size_t entryPosition, const ScanList& list, const std::string& computerId,
                           OutboxOrigin origin, std::int64_t quantity, double now);
    // Drops the queued items of these entries; the index is rebuilt by the caller.
    void removeQueuedItems(const std::unordered_set<Uuid>& entryIds);
};

// Keys "schemaVersion", "lists", "entries", "outbox", "nextSeq", each required; a decoded
// library is repaired and indexed.
void to_json(nlohmann::json& json, const ScanLibrary& library);
void from_json(const nlohmann::json& json, ScanLibrary& library);
void to_json(nlohmann::ordered_json& json, const ScanLibrary& library);
void from_json(const nlohmann::ordered_json& json, ScanLibrary& library);

// Text equality under canonical equivalence, with an ASCII fast path.
bool sameText(std::string_view a, std::string_view b);

} // namespace vantorel
