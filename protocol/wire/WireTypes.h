#pragma once

// The values that phone and computer exchange, each with its JSON form. Records fail to read
// on a missing, null or mistyped required key and ignore keys they do not know.

#include "core/base/RawValueEnum.h"
#include "core/base/Uuid.h"
#include "protocol/wire/WireCoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// Case names are the JSON strings (RawValues below).
enum class ConnectMode { pair, resume };
enum class OutputMode { type, paste, off };
enum class AckResult { typed, logged, duplicate, rejected };
enum class AckReason {
    paused,
    outputOff,
    noAccessibility,
    secureInput,
    blockedApp,
    tooLong,
    empty,
    invalidCharacters,
    deviceDisabled,
    cancelled,
    receiverError,
};
enum class ByeReason { declined, removed, shutdown, timeout, unsupportedVersion, replaced };

template <> struct RawValues<ConnectMode> {
    static constexpr std::array<std::string_view, 2> names{"pair", "resume"};
};
template <> struct RawValues<OutputMode> {
    static constexpr std::array<std::string_view, 3> names{"type", "paste", "off"};
};
template <> struct RawValues<AckResult> {
    static constexpr std::array<std::string_view, 4> names{"typed", "logged", "duplicate", "rejected"};
};
template <> struct RawValues<AckReason> {
    static constexpr std::array<std::string_view, 11> names{
        "paused", "outputOff",         "noAccessibility", "secureInput", "blockedApp",   "tooLong",
        "empty",  "invalidCharacters", "deviceDisabled",  "cancelled",   "receiverError"};
};
template <> struct RawValues<ByeReason> {
    static constexpr std::array<std::string_view, 6> names{
        "declined", "removed", "shutdown", "timeout", "unsupportedVersion", "replaced"};
};

inline constexpr std::array<OutputMode, 3> allOutputModes{OutputMode::type, OutputMode::paste,
                                                          OutputMode::off};

// Payload of Noise message 1, phone to computer.
struct HandshakeRequest {
    ConnectMode mode = ConnectMode::pair;
    std::string deviceName;
    std::string appVersion;
    std::string platform;
    std::int64_t protocolVersion = 0;
    std::int64_t minProtocolVersion = 0;

    WireJson toJson() const;
    static HandshakeRequest fromJson(const WireJson& json);
    friend bool operator==(const HandshakeRequest&, const HandshakeRequest&) = default;
};

// Payload of Noise message 2, computer to phone.
struct HandshakeResponse {
    std::string computerName;
    std::string computerId;
    std::string appVersion;
    std::int64_t protocolVersion = 0;
    std::int64_t minProtocolVersion = 0;

    WireJson toJson() const;
    static HandshakeResponse fromJson(const WireJson& json);
    friend bool operator==(const HandshakeResponse&, const HandshakeResponse&) = default;
};

// The computer as one phone sees it. An "issue" that this side does not know reads as none.
struct ComputerState {
    bool typingEnabled = false;
    OutputMode mode = OutputMode::type;
    bool deviceEnabled = false;
    std::optional<bool> templateHasQuantity;
    std::optional<AckReason> issue;

    WireJson toJson() const;
    static ComputerState fromJson(const WireJson& json);
    friend bool operator==(const ComputerState&, const ComputerState&) = default;
};

// One scan as the phone sends it. No limits are checked here; the receiver applies them.
struct ScanItem {
    Uuid id;
    std::int64_t seq = 0;
    std::string code;
    std::string symbology;
    double scannedAt = 0; // seconds since 1970; milliseconds on the wire
    std::int64_t quantity = 1;
    std::optional<std::string> listName;
    bool isBatch = false;

    WireJson toJson() const;
    static ScanItem fromJson(const WireJson& json);
    friend bool operator==(const ScanItem&, const ScanItem&) = default;
};

} // namespace vantorel

template <> struct std::hash<vantorel::ScanItem> {
    std::size_t operator()(const vantorel::ScanItem& item) const noexcept;
};
