#pragma once

// The protocol's shared numbers and texts, and the derivations both ends of a link must
// compute identically.

#include "protocol/wire/ByteEncoding.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

namespace VantorelProtocol {

inline constexpr std::int64_t protocolVersion = 1;
inline constexpr std::int64_t minProtocolVersion = 1;
// The receiver advertises and the phone browses this DNS-SD type. It must be a "_tcp" type:
// Avahi refuses any other second label, and the link runs over TCP.
inline constexpr std::string_view serviceType = "_zozazodo._tcp";
inline constexpr std::uint16_t defaultPort = 52801;

inline constexpr std::string_view prologueText = "zudurede/1";
// The Noise prologue of every handshake: the UTF-8 bytes of prologueText.
inline constexpr std::array<std::uint8_t, prologueText.size()> prologue = [] {
    std::array<std::uint8_t, prologueText.size()> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(prologueText[i]);
    }
    return bytes;
}();

// The longest Noise message and the longest frame payload ever sent.
inline constexpr std::int64_t maxNoiseMessageLength = 65535;
// The inbound frame limit of every connection until its session is established.
inline constexpr std::int64_t maxFrameLength = 2048;
// One transport message's plaintext: the longest message less the 16-byte tag.
inline constexpr std::int64_t maxPlaintextLength = 65519;

// Seconds.
inline constexpr double pairingLifetime = 300.0;
inline constexpr double heartbeatInterval = 10.0;
inline constexpr double idleTimeout = 35.0;
inline constexpr double handshakeTimeout = 8.0;
inline constexpr double approvalTimeout = 60.0;

// Characters (grapheme clusters), not bytes.
inline constexpr std::int64_t maxDeviceNameLength = 40;
inline constexpr std::int64_t maxComputerNameLength = 64;
inline constexpr std::int64_t maxListNameLength = 64;
inline constexpr std::int64_t maxQuantity = 99999;

// Labels of the serial executors of the transport; fixed whatever the app id.
inline constexpr std::string_view listenerQueueLabel = "dev.uzuvazi.vidurido.listener";
inline constexpr std::string_view receiverEventsQueueLabel = "dev.uzuvazi.vidurido.receiver-events";
inline constexpr std::string_view connectionQueueLabel = "dev.uzuvazi.vidurido.connection";

// Whether a peer announcing these versions can talk to this build.
constexpr bool isCompatible(std::int64_t peerProtocolVersion, std::int64_t peerMinProtocolVersion) {
    return peerProtocolVersion >= minProtocolVersion && peerMinProtocolVersion <= protocolVersion;
}

} // namespace VantorelProtocol

// HMAC-SHA256 of the label's UTF-8 bytes, with a key of any length.
std::array<std::uint8_t, 32> hmacSHA256(std::span<const std::uint8_t> key, std::string_view label);

// The pre-shared key of every later resume handshake, from a pairing handshake's hash.
std::array<std::uint8_t, 32> deviceKey(std::span<const std::uint8_t> handshakeHash);

// Six decimal digits that phone and computer show for the user to compare.
std::string verificationCode(std::span<const std::uint8_t> handshakeHash);

// 16 lower-case hex digits: the first 8 bytes of SHA-256 of a public key's raw bytes.
std::string keyId(std::span<const std::uint8_t> publicKey);
// The first 4 characters of keyId.
std::string shortId(std::span<const std::uint8_t> publicKey);

// The cleaned name cut to at most maxLength characters; a cut leaves no white space at the ends.
std::string sanitizedName(std::string_view name, std::int64_t maxLength);

// The longest prefix of whole characters that fits one DNS-SD label (63 UTF-8 bytes).
std::string truncatedServiceName(std::string_view name);

} // namespace vantorel
