/*
 * Keeps each device's decisions in two structures that change together: a hash table for lookup by
 * scan id, and an array of ids by age for eviction and ordered walks. The ids from head on are
 * exactly those in the table, each once, so a new id is appended and an eviction advances head.
 * Hand-over notes sit in a separate small list, and recording a decision removes the scan's note.
 * Nothing here locks.
 */
#include "protocol/ledger/LedgerBook.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantorel {
namespace {

// The dead prefix of an order array is dropped once it is both long and most of the array, so
// trimming moves the array only after many evictions.
constexpr std::size_t trimAfterDeadIds = 1025;

} // namespace

// ---- decision table ----

std::size_t LedgerBook::DecisionTable::home(const Uuid& scanId) const {
    // Ids may be anything a phone sends, sequential ones included: mix every byte in.
    std::uint64_t high, low;
    std::memcpy(&high, scanId.bytes().data(), 8);
    std::memcpy(&low, scanId.bytes().data() + 8, 8);
    std::uint64_t h = high * 0x9E3779B97F4A7C15ull ^ low;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    // The mask below keeps only the low bits, so the high half is folded into them first. Masking
    // works as a remainder only because the slot count is a power of two.
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

// Probes from the id's home until it meets the id or an empty slot. The table must already have
// slots, as the mask of an empty one would wrap round; find and erase check the count first and
// insertOrAssign grows first. The load limit leaves an empty slot, which ends the loop for an
// unknown id.
std::size_t LedgerBook::DecisionTable::indexOf(const Uuid& scanId) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = home(scanId);
    while (slots_[i].decision && slots_[i].scanId != scanId) {
        i = (i + 1) & mask;
    }
    return i;
}

const ScanDecision* LedgerBook::DecisionTable::find(const Uuid& scanId) const {
    if (count_ == 0) {
        return nullptr;
    }
    const Slot& slot = slots_[indexOf(scanId)];
    return slot.decision ? &*slot.decision : nullptr;
}

bool LedgerBook::DecisionTable::insertOrAssign(const Uuid& scanId, ScanDecision&& decision) {
    // Keeps the table at most three quarters full: 16 slots take 12 entries (48 > 48 is false),
    // and a call made at 12 doubles them (52 > 48). With no slots yet, 4 > 0 makes the first 16.
    if ((count_ + 1) * 4 > slots_.size() * 3) {
        grow();
    }
    Slot& slot = slots_[indexOf(scanId)];
    bool inserted = !slot.decision;
    slot.scanId = scanId;
    slot.decision = std::move(decision);
    count_ += inserted ? 1 : 0;
    return inserted;
}

void LedgerBook::DecisionTable::erase(const Uuid& scanId) {
    if (count_ == 0) {
        return;
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t hole = indexOf(scanId);
    if (!slots_[hole].decision) {
        return;
    }
    // Move back every follower in the run whose home does not lie between the hole and itself,
    // so that each entry stays reachable from its home without gaps.
    for (std::size_t next = (hole + 1) & mask; slots_[next].decision; next = (next + 1) & mask) {
        // With 16 slots and the hole at 14, an entry at 15 whose home is 14 moves back, while one
        // at 1 whose home is 15 stays, since its probe never passes 14. The second form of the
        // test covers runs that wrap past the end.
        std::size_t wanted = home(slots_[next].scanId);
        bool staysPut = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
        if (!staysPut) {
            slots_[hole] = std::move(slots_[next]);
            hole = next;
        }
    }
    // Moving from an optional leaves it engaged, so the last hole must be emptied explicitly or it
    // would still count as an entry.
    slots_[hole].decision.reset();
    --count_;
}

void LedgerBook::DecisionTable::grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
    for (Slot& slot : old) {
        if (slot.decision) {
            // Homes depend on the slot count, so every entry is placed afresh; the count stays the
            // same.
            Slot& target = slots_[indexOf(slot.scanId)];
            target = std::move(slot);
        }
    }
}

// ---- book ----

LedgerBook::LedgerBook(std::int64_t capacityPerDevice)
    : capacity_(std::max<std::int64_t>(capacityPerDevice, 1)) {}

const ScanDecision* LedgerBook::find(std::string_view deviceKey, const Uuid& scanId) const {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        return nullptr;
    }
    return device->second.decisions.find(scanId);
}

std::optional<ScanDecision> LedgerBook::lookup(std::string_view deviceKey, const Uuid& scanId) const {
    const ScanDecision* decision = find(deviceKey, scanId);
    return decision ? std::optional<ScanDecision>(*decision) : std::nullopt;
}

void LedgerBook::record(std::string_view deviceKey, const Uuid& scanId, ScanDecision decision) {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        device = devices_.emplace(std::string(deviceKey), DeviceEntries{}).first;
    }
    DeviceEntries& entries = device->second;
    // Done before the early return below, so a new decision for a live id settles a note as well.
    dropHandOver(entries, scanId);
    if (!entries.decisions.insertOrAssign(scanId, std::move(decision))) {
        return; // a live id keeps its place in the order
    }
    entries.order.push_back(scanId);
    // With capacity 3 and live ids A, B, C, recording D erases A from the table and moves head
    // from 0 to 1; A stays in the array as a dead id.
    while (entries.decisions.size() > static_cast<std::uint64_t>(capacity_)) {
        entries.decisions.erase(entries.order[entries.head]);
        ++entries.head;
    }
    // At capacity 100 the trim comes at head 1025, when the length is 1125, and leaves 100 ids. At
    // capacity 2000 it waits for head 2001, as the dead ids must outnumber the live ones.
    if (entries.head >= trimAfterDeadIds && entries.order.size() < 2 * entries.head) {
        entries.order.erase(entries.order.begin(),
                            entries.order.begin() + static_cast<std::ptrdiff_t>(entries.head));
        entries.head = 0;
    }
}

void LedgerBook::forget(std::string_view deviceKey) {
    auto device = devices_.find(deviceKey);
    if (device != devices_.end()) {
        devices_.erase(device);
    }
}

void LedgerBook::noteHandOver(std::string_view deviceKey, const Uuid& scanId) {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        device = devices_.emplace(std::string(deviceKey), DeviceEntries{}).first;
    }
    DeviceEntries& entries = device->second;
    // A repeated note keeps its place, so noting a scan again does not make it younger.
    if (entries.decisions.find(scanId) ||
        std::find(entries.handOvers.begin(), entries.handOvers.end(), scanId) != entries.handOvers.end()) {
        return;
    }
    if (entries.handOvers.size() >= static_cast<std::uint64_t>(capacity_)) {
        // The list cannot be empty here, because capacity is at least 1.
        entries.handOvers.erase(entries.handOvers.begin());
    }
    entries.handOvers.push_back(scanId);
}

bool LedgerBook::handedOver(std::string_view deviceKey, const Uuid& scanId) const {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        return false;
    }
    const std::vector<Uuid>& notes = device->second.handOvers;
    return std::find(notes.begin(), notes.end(), scanId) != notes.end();
}

void LedgerBook::withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) {
    auto device = devices_.find(deviceKey);
    if (device != devices_.end()) {
        dropHandOver(device->second, scanId);
    }
}

void LedgerBook::dropHandOver(DeviceEntries& entries, const Uuid& scanId) {
    auto note = std::find(entries.handOvers.begin(), entries.handOvers.end(), scanId);
    if (note != entries.handOvers.end()) {
        entries.handOvers.erase(note);
    }
}

std::vector<const LedgerBook::Devices::value_type*> LedgerBook::devicesInKeyOrder() const {
    std::vector<const Devices::value_type*> sorted;
    sorted.reserve(devices_.size());
    for (const auto& device : devices_) {
        // Points at the map's own elements to avoid copying them, so the result must not outlive a
        // change that erases a device.
        sorted.push_back(&device);
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    return sorted;
}

std::vector<LedgerBook::Entry> LedgerBook::snapshotEntries() const {
    std::vector<Entry> entries;
    entries.reserve(size());
    forEachEntry([&](const std::string& device, const Uuid& scan, const ScanDecision& decision) {
        entries.push_back(Entry{device, scan, decision});
    });
    return entries;
}

std::size_t LedgerBook::size() const {
    std::size_t total = 0;
    for (const auto& device : devices_) {
        total += device.second.decisions.size();
    }
    return total;
}

std::optional<LedgerBook::OrderExtent> LedgerBook::orderExtent(std::string_view deviceKey) const {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        return std::nullopt;
    }
    // A device that has only ever had notes gives {0, 0}, not nullopt.
    return OrderExtent{device->second.head, device->second.order.size()};
}

} // namespace vantorel
