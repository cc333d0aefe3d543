/*
 * Holds the paired phones in memory and writes every change through to storage before readers can
 * see it. Each mutator hands update a small function that edits a copy of the list; update
 * compares, saves, publishes and then notifies. Queries run under the list's own lock and return
 * copies, so a result may be out of date by the time the caller uses it. pruneRemovedDevices
 * carries the store's pruning on to the scan ledger.
 */
#include "app/devices/DeviceStore.h"

#include "app/runtime/ErrorCode.h"
#include "core/base/Log.h"
#include "core/base/Unicode.h"
#include "protocol/ledger/ScanLedger.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

const Logger& devicesLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "devices");
    return logger;
}

void logFailure(const std::string& what, const std::exception& error) {
    devicesLog().error(what + ": " + error.what() + " (code " + std::to_string(errorCode(error)) + ")");
}

// Looks at removal alone: a phone with enabled set to false still counts as active.
bool isActive(const TrustedDevice& device) {
    return !device.removedAt.has_value();
}

// Gives end() when no record has the id, so callers test the iterator before using it.
std::vector<TrustedDevice>::iterator findId(std::vector<TrustedDevice>& devices, std::string_view id) {
    return std::find_if(devices.begin(), devices.end(),
                        [&](const TrustedDevice& device) { return device.id() == id; });
}

} // namespace

DeviceStore::DeviceStore(std::shared_ptr<DeviceStorage> storage) : storage_(std::move(storage)) {}

void DeviceStore::setChangeHandler(ChangeHandler handler) {
    // An empty handler is stored as a null pointer, which leaves notify a single test. The shared
    // pointer lets notify keep the handler alive through its call even if another thread replaces
    // it meanwhile.
    changeHandler_.store(handler ? std::make_shared<const ChangeHandler>(std::move(handler)) : nullptr);
}

void DeviceStore::notify(const std::vector<TrustedDevice>& devices) const {
    if (const std::shared_ptr<const ChangeHandler> handler = changeHandler_.load()) {
        (*handler)(devices);
    }
}

void DeviceStore::load() {
    std::vector<TrustedDevice> loaded;
    {
        std::lock_guard writer(writer_);
        loaded = storage_->load();
        // Done while writer_ is still held: an update slipping in between the read and this line
        // would have its saved change overwritten in memory.
        devices_.store(loaded);
    }
    // Runs even when the loaded list equals the old one, unlike update, which stays silent when
    // nothing changed.
    notify(loaded);
}

std::vector<TrustedDevice> DeviceStore::activeDevices() const {
    return devices_.withLock([](const std::vector<TrustedDevice>& devices) {
        std::vector<TrustedDevice> active;
        std::copy_if(devices.begin(), devices.end(), std::back_inserter(active), isActive);
        return active;
    });
}

bool DeviceStore::hasActiveDevice() const {
    return devices_.withLock([](const std::vector<TrustedDevice>& devices) {
        return std::any_of(devices.begin(), devices.end(), isActive);
    });
}

std::optional<TrustedDevice> DeviceStore::lookup(std::span<const std::uint8_t> publicKey) const {
    return devices_.withLock([&](const std::vector<TrustedDevice>& devices) -> std::optional<TrustedDevice> {
        for (const TrustedDevice& device : devices) {
            if (std::ranges::equal(device.publicKey, publicKey)) {
                return device;
            }
        }
        return std::nullopt;
    });
}

bool DeviceStore::hasDevice(std::string_view name, std::span<const std::uint8_t> excludingPublicKey) const {
    const std::string_view trimmed = unicode::trimWhitespacesAndNewlines(name);
    // A blank name matches nothing, not even a stored name that is blank too.
    if (trimmed.empty()) {
        return false;
    }
    // Copied out so that case folding runs outside the lock.
    const std::vector<TrustedDevice> others =
        devices_.withLock([&](const std::vector<TrustedDevice>& devices) {
            std::vector<TrustedDevice> found;
            for (const TrustedDevice& device : devices) {
                // Skipping the phone's own key lets it pair again under its present name without
                // counting as a duplicate.
                if (isActive(device) && !std::ranges::equal(device.publicKey, excludingPublicKey)) {
                    found.push_back(device);
                }
            }
            return found;
        });
    return std::any_of(others.begin(), others.end(), [&](const TrustedDevice& device) {
        return unicode::caseInsensitiveEqual(unicode::trimWhitespacesAndNewlines(device.name), trimmed);
    });
}

void DeviceStore::update(const Change& change) {
    std::vector<TrustedDevice> changed;
    {
        std::lock_guard writer(writer_);
        const std::vector<TrustedDevice> current = devices_.load();
        changed = current;
        // Runs with writer_ held, and that mutex is not recursive: the function must not call
        // update or load on this store. Queries made from it still see the old list.
        change(changed);
        if (changed == current) {
            return;
        }
        // Saving comes before publishing. If it throws, devices_ is untouched and the handler is
        // not called.
        storage_->save(changed);
        devices_.store(changed);
    }
    notify(changed);
}

void DeviceStore::setEnabled(std::string_view deviceId, bool enabled) {
    update([&](std::vector<TrustedDevice>& devices) {
        // An unknown id leaves the copy as it was, so update returns without saving or notifying.
        // A removed record is changed too.
        if (auto device = findId(devices, deviceId); device != devices.end()) {
            device->enabled = enabled;
        }
    });
}

void DeviceStore::upsert(const TrustedDevice& device) {
    update([&](std::vector<TrustedDevice>& devices) {
        auto existing = std::find_if(devices.begin(), devices.end(), [&](const TrustedDevice& stored) {
            // Matches on the key and then overwrites the whole record, removedAt included: a
            // removed phone becomes active again when the new record carries no removal time.
            return stored.publicKey == device.publicKey;
        });
        if (existing != devices.end()) {
            *existing = device;
        } else {
            devices.push_back(device);
        }
    });
}

void DeviceStore::markSeen(std::string_view deviceId, double time) noexcept {
    try {
        update([&](std::vector<TrustedDevice>& devices) {
            // A queued call may run after the phone was removed; the active check keeps it from
            // touching that record.
            if (auto device = findId(devices, deviceId); device != devices.end() && isActive(*device)) {
                device->lastSeenAt = time;
            }
        });
    } catch (const std::exception& error) {
        logFailure("could not save last-seen time", error);
    } catch (...) {
        // An exception leaving a noexcept function ends the process, so other types are stopped
        // here as well.
        devicesLog().error("could not save last-seen time: unknown error (code 0)");
    }
}

void DeviceStore::markSeenInBackground(std::string deviceId, double time) {
    // The task outlives this call, so it owns the id string instead of viewing the caller's.
    background_.async([this, deviceId = std::move(deviceId), time] { markSeen(deviceId, time); });
}

std::optional<TrustedDevice> DeviceStore::markRemoved(std::string_view deviceId, double time) {
    std::optional<TrustedDevice> removed;
    update([&](std::vector<TrustedDevice>& devices) {
        removed.reset();
        // A second removal finds no active record, so the first removal time stays and pruning is
        // not put off.
        if (auto device = findId(devices, deviceId); device != devices.end() && isActive(*device)) {
            device->removedAt = time;
            removed = *device;
        }
    });
    return removed;
}

std::vector<std::string> DeviceStore::pruneRemoved(double now) {
    std::vector<std::string> pruned;
    update([&](std::vector<TrustedDevice>& devices) {
        pruned.clear();
        std::erase_if(devices, [&](const TrustedDevice& device) {
            // With pruneAge at 2,592,000 seconds (30 days), a phone removed at 1,000,000 stays at
            // 3,591,999 and goes at 3,592,000. A removal time later than now gives a negative age
            // and is kept.
            if (device.removedAt && now - *device.removedAt >= pruneAge) {
                pruned.push_back(device.id());
                return true;
            }
            return false;
        });
    });
    return pruned;
}

std::vector<std::string> pruneRemovedDevices(DeviceStore& store, ScanLedger* ledger, double now,
                                             const std::function<void(const std::string&)>& eachPruned) {
    std::vector<std::string> pruned;
    try {
        pruned = store.pruneRemoved(now);
    } catch (const std::exception& error) {
        logFailure("could not prune removed devices", error);
        // The ledger is left alone here, since the phones may still be on the list.
        return {};
    }
    for (const std::string& id : pruned) {
        if (eachPruned) {
            eachPruned(id);
        }
        if (ledger == nullptr) {
            continue;
        }
        // One device's failing forget must not keep the others' decisions.
        try {
            ledger->forget(id);
        } catch (const std::exception& error) {
            logFailure("could not forget the scans of pruned device " + id, error);
        }
    }
    return pruned;
}

} // namespace vantorel
