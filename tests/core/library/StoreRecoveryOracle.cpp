/*
 * Decides whether a library loaded after an interrupted save is an acceptable outcome, and
 * generates the versions to save. recoveryViolation checks the loaded library's own invariants
 * first, then compares its lists and outbox items with the versions before and after the save, and
 * returns the first problem as text. evolve makes reproducible changes, so that separate processes
 * can arrive at the same version.
 */
#include "StoreRecoveryOracle.h"

#include "LibraryTestSupport.h"

#include <random>
#include <sstream>
#include <tuple>

namespace vantorel::testing {
namespace {

using EntryShape = std::tuple<Uuid, std::string, std::int64_t, std::optional<std::int64_t>, std::string>;

// Gives no value for a missing list and an empty vector for an empty one, so the two never compare
// equal. Only the fields in EntryShape count; an entry that differs in any other field still
// matches.
std::optional<std::vector<EntryShape>> shapeOf(const ScanLibrary& library, const Uuid& listId) {
    if (!library.list(listId)) {
        return std::nullopt;
    }
    std::vector<EntryShape> shape;
    for (const ScanEntry& entry : library.entriesInList(listId)) {
        shape.emplace_back(entry.id, entry.code, entry.quantity, entry.expectedQuantity, entry.note);
    }
    return shape;
}

// Returns a pointer into the library's outbox, valid only while that outbox is left unchanged, or
// null if the id is absent.
const OutboxItem* findItem(const ScanLibrary& library, const Uuid& id) {
    for (const OutboxItem& item : library.outbox) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

std::string recoveryViolation(const ScanLibrary& loaded, const ScanLibrary& before,
                              const ScanLibrary& after) {
    if (std::string broken = brokenInvariant(loaded); !broken.empty()) {
        return broken;
    }
    for (const ScanList& list : loaded.lists) {
        auto old = shapeOf(before, list.id);
        auto fresh = shapeOf(after, list.id);
        if (!old && !fresh) {
            return "a list that was never saved: " + list.name;
        }
        auto mine = shapeOf(loaded, list.id);
        // The list must match one version as a whole; some old entries mixed with some new ones
        // match neither. Different lists may come from different versions.
        if (mine != old && mine != fresh) {
            return "list " + list.name + " is neither its old nor its new version";
        }
    }
    // A list found in only one of the two versions may be there or not, depending on how far the
    // save got.
    for (const ScanList& list : before.lists) {
        if (after.list(list.id) && !loaded.list(list.id)) {
            return "a list kept by both versions is gone: " + list.name;
        }
    }
    for (const OutboxItem& item : loaded.outbox) {
        const OutboxItem* old = findItem(before, item.id);
        const OutboxItem* fresh = findItem(after, item.id);
        if (!old && !fresh) {
            return "an outbox item that was never saved";
        }
        // An item queued before and rejected after may load as queued, rejected or notSent, but
        // not as typed.
        bool allowed = item.state == DeliveryState::notSent || (old && old->state == item.state) ||
                       (fresh && fresh->state == item.state);
        if (!allowed) {
            return "outbox item seq " + std::to_string(item.seq) + " in a state it never had";
        }
    }
    return {};
}

// Must be called with versions 1, 2, 3 and so on without a gap, because each step builds on the
// entries and outbox left by the one before.
void evolve(ScanLibrary& library, int version, FakeWorld& world) {
    // The standard fixes the output of mt19937 for a given seed, and plain % keeps it so. Adding,
    // removing or reordering a draw changes the later choices.
    std::mt19937 random(static_cast<std::uint32_t>(version));
    world.now += 1;
    const Uuid log = library.lists[0].id;
    for (int i = 0; i < 3; ++i) {
        library.addScan("C" + std::to_string(random() % 50), Symbology::qr, log, DuplicatePolicy::allow,
                        world.now);
    }
    if (!library.entries.empty()) {
        library.enqueueLive(library.entries[random() % library.entries.size()].id, "mac", world.now);
    }
    if (!library.outbox.empty()) {
        const OutboxItem& item = library.outbox[random() % library.outbox.size()];
        library.updateOutboxItem(item.id, DeliveryState::typed, std::nullopt, std::nullopt, world.now);
    }
    // Deletes at versions 7, 14, 21 and so on; lists are added at 11, 22, 33.
    if (version % 7 == 0 && !library.entries.empty()) {
        library.deleteEntries({library.entries[random() % library.entries.size()].id});
    }
    if (version % 11 == 0) {
        library.createList("L" + std::to_string(version), ListKind::count, world.now);
    }
}

} // namespace vantorel::testing
