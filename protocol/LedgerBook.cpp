/*
 * Remembers, for each device key, the decisions on its latest scans, up to a fixed capacity per
 * device. Each device has a map from scan id to decision and an order array of the same ids by
 * arrival, where head marks the first live id. record() keeps the two in step when it adds and
 * evicts.
 */
#include "protocol/LedgerBook.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

// The dead prefix of an order array is dropped once it is both long and most of the array, so
// trimming moves the array only after many evictions.
constexpr std::size_t trimAfterDeadIds = 1025;

} // namespace

LedgerBook::LedgerBook(std::int64_t capacityPerDevice)
    : capacity_(std::max<std::int64_t>(capacityPerDevice, 1)) {}

// The pointer aims into the device's map, so it is good only until that entry is evicted or
// forgotten; lookup() hands out a copy instead.
const ScanDecision* LedgerBook::find(std::string_view deviceKey, const Uuid& scanId) const {
    auto device = devices_.find(deviceKey);
    if (device == devices_.end()) {
        return nullptr;
    }
    auto found = device->second.decisions.find(scanId);
    return found == device->second.decisions.end() ? nullptr : &found->second;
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
    auto [slot, inserted] = entries.decisions.try_emplace(scanId, std::move(decision));
    if (!inserted) {
        // try_emplace leaves its argument unmoved when the id exists, so decision is still whole
        // here. The id keeps its old place in the order.
        slot->second = std::move(decision);
        return;
    }
    entries.order.push_back(scanId);
    while (entries.decisions.size() > static_cast<std::uint64_t>(capacity_)) {
        entries.decisions.erase(entries.order[entries.head]);
        ++entries.head;
    }
    // With capacity 1000, the 2025th distinct id makes head 1025 and the array 2025 long; 2025 <
    // 2050, so the dead ids go and 1000 remain.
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

// The pointers refer to devices_ itself and hold until their device is forgotten.
std::vector<const LedgerBook::Devices::value_type*> LedgerBook::devicesInKeyOrder() const {
    std::vector<const Devices::value_type*> sorted;
    sorted.reserve(devices_.size());
    for (const auto& device : devices_) {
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
    // The length counts dead ids too: five distinct scans at capacity 3 give head 2 and length 5,
    // so 3 are live.
    return OrderExtent{device->second.head, device->second.order.size()};
}

} // namespace vantorel
