#pragma once

#include "protocol/pairing/TrustedDevice.h"

#include <vector>

namespace vantorel {

// Where the list of paired phones is kept between runs. Called from any thread, one call at a
// time (the device store serialises them); failures are thrown.
class DeviceStorage {
  public:
    virtual ~DeviceStorage() = default;

    virtual std::vector<TrustedDevice> load() = 0;
    virtual void save(const std::vector<TrustedDevice>& devices) = 0;
};

} // namespace vantorel
