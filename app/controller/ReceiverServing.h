#pragma once

#include "protocol/pairing/PairingPayload.h"
#include "protocol/receiver/ReceiverConfiguration.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// The receiver server as the controller drives it. The live one wraps ReceiverServer (whose
// header cannot meet Qt's); tests script a fake.
class ReceiverServing {
  public:
    struct StartResult {
        // The bound port; none when the start failed.
        std::optional<std::uint16_t> port;
        std::string error;
        long code = 0;
    };
    struct PairingOffer {
        PairingPayload payload;
        // Seconds since 1970.
        double expiresAt = 0;
    };

    virtual ~ReceiverServing() = default;

    // Calls `done` exactly once, from any thread, when the start finished.
    virtual void start(std::function<void(StartResult)> done) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual PairingOffer makePairingPayload(std::vector<std::string> hosts, double lifetime) = 0;
    virtual void cancelPairing() = 0;
    virtual void broadcastState() = 0;
    virtual void updateConfiguration(const std::function<void(ReceiverConfiguration&)>& change) = 0;
    // Ends the phone's connections, telling it that it was removed.
    virtual void removeDevice(std::span<const std::uint8_t> publicKey) = 0;
};

} // namespace vantorel
