#pragma once

#include "app/devices/DeviceStorage.h"
#include "app/runtime/Locked.h"
#include "app/runtime/SerialQueue.h"
#include "protocol/pairing/TrustedDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class ScanLedger;

// The paired phones, readable from any thread at any time, persisted on every change. Removed
// phones stay in the list (marked with removedAt) until pruned. Dates are seconds since 1970.
//
// Writers and loads take turns on `writer_`, then hold the list's own lock only to copy or
// replace it, so readers never wait for the keychain and only ever see a list that was saved.
// The change handler runs on the changing thread, after both locks are released.
class DeviceStore {
  public:
    // A removed phone is pruned this long after its removal.
    static constexpr double pruneAge = 2'592'000;

    using Change = std::function<void(std::vector<TrustedDevice>&)>;
    using ChangeHandler = std::function<void(const std::vector<TrustedDevice>&)>;

    explicit DeviceStore(std::shared_ptr<DeviceStorage> storage);

    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    void setChangeHandler(ChangeHandler handler);

    // Replaces the list with the stored one. On failure the list stays as it was.
    void load();

    std::vector<TrustedDevice> activeDevices() const;
    bool hasActiveDevice() const;
    // Removed and disabled records too: callers decide what those mean.
    std::optional<TrustedDevice> lookup(std::span<const std::uint8_t> publicKey) const;
    // Whether an active phone with another key has this name, trimmed and ignoring case.
    bool hasDevice(std::string_view name, std::span<const std::uint8_t> excludingPublicKey) const;

    // Applies `change` to a copy and saves it when it differs. A failed save throws and leaves
    // the list as it was.
    void update(const Change& change);

    void setEnabled(std::string_view deviceId, bool enabled);
    // Replaces the record with the same public key in place (a removed one too), else appends.
    void upsert(const TrustedDevice& device);
    // Only for an active record. Never throws: a failure is logged.
    void markSeen(std::string_view deviceId, double time) noexcept;
    // markSeen on the store's own queue: a connection's thread must not wait for the keychain.
    // Destroying the store runs what is still queued.
    void markSeenInBackground(std::string deviceId, double time);
    // The updated record, or nothing when no active record has that id.
    std::optional<TrustedDevice> markRemoved(std::string_view deviceId, double time);
    // Takes out every record removed at least pruneAge before `now`; their ids, in list order.
    std::vector<std::string> pruneRemoved(double now);

  private:
    std::shared_ptr<DeviceStorage> storage_;
    Locked<std::vector<TrustedDevice>> devices_;
    std::mutex writer_;
    Locked<std::shared_ptr<const ChangeHandler>> changeHandler_;
    // Last, so that it drains while everything its work uses is still there.
    SerialQueue background_{"dev.uzuvazi.vidurido.mac.devices"};

    void notify(const std::vector<TrustedDevice>& devices) const;
};

// The store's pruning with the ledger's: prunes removed phones, then for each pruned id in order
// runs `eachPruned` and makes the ledger (when there is one) forget the device. A failure of the
// store is logged and nothing else happens; a failing forget is logged and the next id goes on.
// Returns the pruned ids.
std::vector<std::string> pruneRemovedDevices(DeviceStore& store, ScanLedger* ledger, double now,
                                             const std::function<void(const std::string&)>& eachPruned);

} // namespace vantorel
