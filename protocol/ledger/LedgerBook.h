#pragma once

#include "core/base/Uuid.h"
#include "protocol/ledger/ScanDecision.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantorel {

// The decisions of each device, at most capacityPerDevice of them; recording one more evicts the
// device's oldest. Beside them, the scans handed over to the app whose decision has not come back
// yet (hand-over notes), as many per device. A plain value: its owner serialises access.
class LedgerBook {
  public:
    struct Entry {
        std::string deviceKey;
        Uuid scanId;
        ScanDecision decision;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Where a device's live ids start in its order array, and the array's length. The ids before
    // head are dead and wait for the next trim.
    struct OrderExtent {
        std::size_t head = 0;
        std::size_t length = 0;

        friend bool operator==(const OrderExtent&, const OrderExtent&) = default;
    };

    // A capacity below 1 keeps one decision per device.
    explicit LedgerBook(std::int64_t capacityPerDevice);

    std::int64_t capacityPerDevice() const { return capacity_; }

    // The stored decision, or nullptr; valid until the book next changes.
    const ScanDecision* find(std::string_view deviceKey, const Uuid& scanId) const;
    std::optional<ScanDecision> lookup(std::string_view deviceKey, const Uuid& scanId) const;

    // A live id gets the new decision and keeps its age; a new id may evict the device's oldest.
    void record(std::string_view deviceKey, const Uuid& scanId, ScanDecision decision);
    void forget(std::string_view deviceKey);

    // A scan about to reach the app. Nothing when it has a decision already; may evict the
    // device's oldest note.
    void noteHandOver(std::string_view deviceKey, const Uuid& scanId);
    // A note with no decision after it: the scan may have reached the app.
    bool handedOver(std::string_view deviceKey, const Uuid& scanId) const;
    // Drops the note; recording a decision or forgetting the device does too.
    void withdrawHandOver(std::string_view deviceKey, const Uuid& scanId);

    // Every live decision: devices in ascending key order, each device's decisions oldest first.
    // Recording them in this order into an empty book of the same capacity rebuilds this one.
    std::vector<Entry> snapshotEntries() const;
    // The same walk without copies: visit(deviceKey, scanId, decision) for each live decision.
    template <typename Visit> void forEachEntry(Visit&& visit) const;
    // visit(deviceKey, scanId) for each standing note: devices in ascending key order, each
    // device's notes oldest first.
    template <typename Visit> void forEachHandOver(Visit&& visit) const;

    // The number of live decisions of all devices.
    std::size_t size() const;

    std::optional<OrderExtent> orderExtent(std::string_view deviceKey) const;

  private:
    // The live decisions of one device by scan id, in open addressing with linear probing: a
    // lookup reads one slot, where a node-based map chases a bucket, a link and a node through
    // memory. Entries are removed by shifting their followers back, so no tombstones build up.
    class DecisionTable {
      public:
        std::size_t size() const { return count_; }
        const ScanDecision* find(const Uuid& scanId) const;
        // Stores the decision; true when the id was not there before.
        bool insertOrAssign(const Uuid& scanId, ScanDecision&& decision);
        void erase(const Uuid& scanId);

      private:
        struct Slot {
            Uuid scanId;
            std::optional<ScanDecision> decision; // empty slot when absent
        };

        std::size_t home(const Uuid& scanId) const;
        std::size_t indexOf(const Uuid& scanId) const; // the id's slot, or the empty one ending its run
        void grow();

        std::vector<Slot> slots_; // a power of two in size, at most three quarters used
        std::size_t count_ = 0;
    };

    struct DeviceEntries {
        DecisionTable decisions;
        std::vector<Uuid> order; // every id appended, oldest first; live from head on
        std::size_t head = 0;
        std::vector<Uuid> handOvers; // oldest first; a handful at most outside of crashes
    };

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };

    using Devices = std::unordered_map<std::string, DeviceEntries, KeyHash, std::equal_to<>>;

    std::vector<const Devices::value_type*> devicesInKeyOrder() const;
    static void dropHandOver(DeviceEntries& entries, const Uuid& scanId);

    std::int64_t capacity_;
    Devices devices_;
};

template <typename Visit> void LedgerBook::forEachEntry(Visit&& visit) const {
    for (const Devices::value_type* device : devicesInKeyOrder()) {
        const DeviceEntries& entries = device->second;
        for (std::size_t i = entries.head; i < entries.order.size(); ++i) {
            if (const ScanDecision* decision = entries.decisions.find(entries.order[i])) {
                visit(device->first, entries.order[i], *decision);
            }
        }
    }
}

template <typename Visit> void LedgerBook::forEachHandOver(Visit&& visit) const {
    for (const Devices::value_type* device : devicesInKeyOrder()) {
        for (const Uuid& scanId : device->second.handOvers) {
            visit(device->first, scanId);
        }
    }
}

} // namespace vantorel
