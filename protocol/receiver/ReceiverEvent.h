#pragma once

#include "protocol/pairing/TrustedDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel {

// What the receiver server reports to the app, one at a time and in order, on its events queue.
struct ReceiverEvent {
    // start() completed with this bound port.
    struct Listening {
        std::uint16_t port = 0;
        friend bool operator==(const Listening&, const Listening&) = default;
    };
    // The server stopped while running or starting: no reason after stop(), the listener's error
    // text after it failed.
    struct Stopped {
        std::optional<std::string> reason;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    // The service could not be published (denied: the system refused it). Listening goes on.
    struct AdvertisingFailed {
        bool denied = false;
        // The advertiser's own words, for the log.
        std::string reason;
        friend bool operator==(const AdvertisingFailed&, const AdvertisingFailed&) = default;
    };
    struct DeviceConnected {
        TrustedDevice device;
        std::string host;
        friend bool operator==(const DeviceConnected&, const DeviceConnected&) = default;
    };
    struct DeviceDisconnected {
        TrustedDevice device;
        friend bool operator==(const DeviceDisconnected&, const DeviceDisconnected&) = default;
    };
    struct Paired {
        TrustedDevice device;
        friend bool operator==(const Paired&, const Paired&) = default;
    };
    struct PairingDeclined {
        std::string deviceName;
        friend bool operator==(const PairingDeclined&, const PairingDeclined&) = default;
    };
    // A connection was turned away: "not local", "throttled", "too many sessions", ...
    struct Refused {
        std::string host;
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // A pairing handshake used the offered pairing secret.
    struct PairingCodeUsed {
        friend bool operator==(const PairingCodeUsed&, const PairingCodeUsed&) = default;
    };

    using Value = std::variant<Listening, Stopped, AdvertisingFailed, DeviceConnected, DeviceDisconnected,
                               Paired, PairingDeclined, Refused, PairingCodeUsed>;

    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> ReceiverEvent(Case&& event)
        : value(std::forward<Case>(event)) {}

    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ReceiverEvent&, const ReceiverEvent&) = default;

    Value value;
};

} // namespace vantorel
