// Reads text as a wire message and as both handshake payloads. A read either succeeds or
// fails with WireCodingError (anything else escapes and counts as a crash); what reads writes
// back to text that reads again to the same text.
//
// Besides the raw input, the first bytes pick a well-formed message and one of its keys
// (top level or nested) to replace with the JSON value in the rest of the input, or to delete:
// an empty corpus rarely finds the keys on its own.

#include "protocol/wire/WireMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantorel;

namespace {

constexpr std::string_view id = R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
constexpr std::string_view state = R"({"typingEnabled":true,"mode":"type","deviceEnabled":true,)"
                                   R"("templateHasQuantity":false,"issue":"paused"})";

const std::array<std::string, 11> samples{
    R"({"t":"hello","deviceName":"Phone","appVersion":"1.0","platform":"iOS"})",
    R"({"t":"welcome","computerName":"Desk","state":)" + std::string(state) + "}",
    R"({"t":"awaitingApproval"})",
    R"({"t":"scan","item":{"id":)" + std::string(id) +
        R"(,"seq":1,"code":"x","symbology":"qr","scannedAt":1500,"quantity":2,"listName":"L","isBatch":true}})",
    R"({"t":"ack","id":)" + std::string(id) + R"(,"result":"rejected","reason":"tooLong","detail":"d"})",
    R"({"t":"state","state":)" + std::string(state) + "}",
    R"({"t":"ping","sentAt":5})",
    R"({"t":"pong","sentAt":5})",
    R"({"t":"bye","reason":"removed"})",
    R"({"mode":"pair","deviceName":"P","appVersion":"1","platform":"iOS","protocolVersion":1,"minProtocolVersion":1})",
    R"({"computerName":"D","computerId":"0123456789abcdef","appVersion":"1","protocolVersion":1,"minProtocolVersion":1})",
};

constexpr std::array<std::string_view, 31> keys{
    "t",
    "deviceName",
    "appVersion",
    "platform",
    "computerName",
    "state",
    "item",
    "id",
    "result",
    "reason",
    "detail",
    "sentAt",
    "mode",
    "protocolVersion",
    "minProtocolVersion",
    "computerId",
    "seq",
    "code",
    "symbology",
    "scannedAt",
    "quantity",
    "listName",
    "isBatch",
    "typingEnabled",
    "deviceEnabled",
    "templateHasQuantity",
    "issue",
    "unknownKey",
    "",
    "T",
    "item ",
};

template <typename T> void roundTrip(std::string_view text) {
    std::string written = WireCoding::encode(WireCoding::decode<T>(text));
    // Dates may lose sub-millisecond fractions once; after that the text is stable.
    if (WireCoding::encode(WireCoding::decode<T>(written)) != written) {
        std::abort();
    }
}

template <typename T> void tryRead(std::string_view text) {
    try {
        if constexpr (std::is_same_v<T, WireMessage>) {
            if (WireCoding::decode<WireMessage>(text).as<WireMessage::Unknown>() != nullptr) {
                return;
            }
        }
        roundTrip<T>(text);
    } catch (const WireCodingError& error) {
        if (error.kind() == WireCodingError::Kind::invalidValue) {
            std::abort(); // writing failed for a value that was read
        }
    }
}

void readAll(std::string_view text) {
    tryRead<WireMessage>(text);
    tryRead<HandshakeRequest>(text);
    tryRead<HandshakeResponse>(text);
}

// Replaces or deletes one key of a sample; nested objects ("item", "state") are reached too.
std::string edited(const std::uint8_t* data, std::size_t size) {
    WireJson message = WireCoding::parse(samples[data[0] % samples.size()]);
    std::string key(keys[data[1] % keys.size()]);
    WireJson* target = &message;
    if (data[2] & 1) {
        for (const char* nested : {"item", "state"}) {
            if (message.contains(nested) && message[nested].is_object()) {
                target = &message[nested];
            }
        }
    }
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    if (data[2] & 2) {
        target->erase(key);
    } else {
        WireJson value = WireJson::parse(rest.begin(), rest.end(), nullptr, false);
        (*target)[key] = value.is_discarded() ? WireJson(std::string(rest)) : std::move(value);
    }
    return WireCoding::dump(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAll(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 3) {
        readAll(edited(data, size));
    }
    return 0;
}
