#pragma once

#include "app/devices/DeviceStorage.h"
#include "app/runtime/Locked.h"

namespace vantorel {

// Device storage that lives as long as the object: for tests and previews.
class InMemoryDeviceStorage final : public DeviceStorage {
  public:
    InMemoryDeviceStorage() = default;
    explicit InMemoryDeviceStorage(std::vector<TrustedDevice> devices) : devices_(std::move(devices)) {}

    std::vector<TrustedDevice> load() override { return devices_.load(); }
    void save(const std::vector<TrustedDevice>& devices) override { devices_.store(devices); }

  private:
    Locked<std::vector<TrustedDevice>> devices_;
};

} // namespace vantorel
