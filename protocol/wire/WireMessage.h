#pragma once

// Every message after the handshake: one flat JSON object with the type key "t" and the fields
// of its case beside it.

#include "core/base/Uuid.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel {

struct WireMessage {
    struct Hello {
        std::string deviceName;
        std::string appVersion;
        std::string platform;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Welcome {
        std::string computerName;
        ComputerState state;
        friend bool operator==(const Welcome&, const Welcome&) = default;
    };
    struct AwaitingApproval {
        friend bool operator==(const AwaitingApproval&, const AwaitingApproval&) = default;
    };
    struct Scan {
        ScanItem item;
        friend bool operator==(const Scan&, const Scan&) = default;
    };
    struct Ack {
        Uuid id;
        AckResult result = AckResult::typed;
        std::optional<AckReason> reason;
        std::optional<std::string> detail;
        friend bool operator==(const Ack&, const Ack&) = default;
    };
    struct State {
        ComputerState state;
        friend bool operator==(const State&, const State&) = default;
    };
    struct Ping {
        std::int64_t sentAt = 0;
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct Pong {
        std::int64_t sentAt = 0;
        friend bool operator==(const Pong&, const Pong&) = default;
    };
    struct Bye {
        ByeReason reason = ByeReason::shutdown;
        friend bool operator==(const Bye&, const Bye&) = default;
    };
    // A received message of a kind this side does not know, by its "t" text. Never sent.
    struct Unknown {
        std::string type;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    using Value = std::variant<Hello, Welcome, AwaitingApproval, Scan, Ack, State, Ping, Pong, Bye, Unknown>;

    // The known kinds, named by their "t" texts.
    enum class Kind { hello, awaitingApproval, welcome, scan, ack, state, ping, pong, bye };
    static std::optional<Kind> kind(std::string_view type);

    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> WireMessage(Case&& message)
        : value(std::forward<Case>(message)) {}

    // Throws WireCodingError (invalidValue, "unknown messages are never sent") for Unknown.
    WireJson toJson() const;
    // Throws WireCodingError for malformed input; an unknown "t" is not malformed.
    static WireMessage fromJson(const WireJson& json);

    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const WireMessage&, const WireMessage&) = default;

    Value value;
};

} // namespace vantorel
