/*
 * Maps the handshake payloads, the computer's state and the scan item to JSON objects and back,
 * and hashes scan items. Each toJson() and fromJson() pair must use the same key texts, since
 * nothing else ties the two together. Readers fill a default-constructed value field by field
 * through the strict wirefields helpers, so the first bad required field throws and no partly read
 * value is returned. Optional fields that are absent or null keep their defaults.
 */
#include "protocol/wire/WireTypes.h"

#include "protocol/wire/WireFields.h"

namespace vantorel {
namespace {

using namespace wirefields;

// Copies an enumeration's wire text into a string that the JSON value can own.
std::string raw(auto value) {
    return std::string(rawValue(value));
}

} // namespace

WireJson HandshakeRequest::toJson() const {
    WireJson json = WireJson::object();
    json["mode"] = raw(mode);
    json["deviceName"] = deviceName;
    json["appVersion"] = appVersion;
    json["platform"] = platform;
    json["protocolVersion"] = protocolVersion;
    json["minProtocolVersion"] = minProtocolVersion;
    return json;
}

HandshakeRequest HandshakeRequest::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "HandshakeRequest");
    HandshakeRequest request;
    // An unfamiliar mode fails the whole request, as there is no fallback for it.
    request.mode = enumeration<ConnectMode>(required(o, "mode"), "mode");
    request.deviceName = string(required(o, "deviceName"), "deviceName");
    request.appVersion = string(required(o, "appVersion"), "appVersion");
    request.platform = string(required(o, "platform"), "platform");
    // The versions are only read here, not compared, so a request from an incompatible peer still
    // decodes.
    request.protocolVersion = integer(required(o, "protocolVersion"), "protocolVersion");
    request.minProtocolVersion = integer(required(o, "minProtocolVersion"), "minProtocolVersion");
    return request;
}

WireJson HandshakeResponse::toJson() const {
    WireJson json = WireJson::object();
    json["computerName"] = computerName;
    json["computerId"] = computerId;
    json["appVersion"] = appVersion;
    json["protocolVersion"] = protocolVersion;
    json["minProtocolVersion"] = minProtocolVersion;
    return json;
}

HandshakeResponse HandshakeResponse::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "HandshakeResponse");
    HandshakeResponse response;
    // The reading order decides which error is reported: with computerName and appVersion both
    // missing, the error names computerName.
    response.computerName = string(required(o, "computerName"), "computerName");
    response.computerId = string(required(o, "computerId"), "computerId");
    response.appVersion = string(required(o, "appVersion"), "appVersion");
    response.protocolVersion = integer(required(o, "protocolVersion"), "protocolVersion");
    response.minProtocolVersion = integer(required(o, "minProtocolVersion"), "minProtocolVersion");
    return response;
}

WireJson ComputerState::toJson() const {
    WireJson json = WireJson::object();
    json["typingEnabled"] = typingEnabled;
    json["mode"] = raw(mode);
    json["deviceEnabled"] = deviceEnabled;
    // Tests presence, not the value: a known false is written as false, and only an unset value
    // leaves the key out.
    if (templateHasQuantity) {
        json["templateHasQuantity"] = *templateHasQuantity;
    }
    if (issue) {
        json["issue"] = raw(*issue);
    }
    return json;
}

ComputerState ComputerState::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "ComputerState");
    ComputerState state;
    state.typingEnabled = flag(required(o, "typingEnabled"), "typingEnabled");
    state.mode = enumeration<OutputMode>(required(o, "mode"), "mode");
    state.deviceEnabled = flag(required(o, "deviceEnabled"), "deviceEnabled");
    // Absence stays an empty optional, distinct from false. A number such as 1 is not accepted as
    // true and throws.
    if (const WireJson* value = optional(o, "templateHasQuantity")) {
        state.templateHasQuantity = flag(*value, "templateHasQuantity");
    }
    // An unfamiliar issue reads as none and the rest of the state survives, whereas an unfamiliar
    // mode above rejects the whole state.
    state.issue = tolerantEnumeration<AckReason>(o, "issue");
    return state;
}

WireJson ScanItem::toJson() const {
    WireJson json = WireJson::object();
    json["id"] = id.description();
    json["seq"] = seq;
    json["code"] = code;
    json["symbology"] = symbology;
    // Seconds become whole milliseconds, 1.25 to 1250. Anything finer is lost, so an item read
    // back may differ from the original in scannedAt.
    json["scannedAt"] = WireCoding::encodeDate(scannedAt);
    json["quantity"] = quantity;
    if (listName) {
        json["listName"] = *listName;
    }
    json["isBatch"] = isBatch;
    return json;
}

ScanItem ScanItem::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "ScanItem");
    ScanItem item;
    item.id = uuid(required(o, "id"), "id");
    item.seq = integer(required(o, "seq"), "seq");
    item.code = string(required(o, "code"), "code");
    item.symbology = string(required(o, "symbology"), "symbology");
    item.scannedAt = WireCoding::decodeDate(required(o, "scannedAt"));
    // Quantity and isBatch are always written but may be missing on the way in; the item then
    // keeps the values it was constructed with.
    if (const WireJson* value = optional(o, "quantity")) {
        item.quantity = integer(*value, "quantity");
    }
    // An empty string counts as a present name; only a missing or null key leaves listName unset.
    if (const WireJson* value = optional(o, "listName")) {
        item.listName = string(*value, "listName");
    }
    if (const WireJson* value = optional(o, "isBatch")) {
        item.isBatch = flag(*value, "isBatch");
    }
    return item;
}

} // namespace vantorel

std::size_t std::hash<vantorel::ScanItem>::operator()(const vantorel::ScanItem& item) const noexcept {
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t value) {
        // The shifted seed makes the result depend on the order of the calls below, so the same
        // text in code or in symbology mixes in differently. The arithmetic is unsigned and wraps
        // by definition.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<vantorel::Uuid>{}(item.id));
    combine(std::hash<std::int64_t>{}(item.seq));
    combine(std::hash<std::string>{}(item.code));
    combine(std::hash<std::string>{}(item.symbology));
    combine(std::hash<double>{}(item.scannedAt));
    combine(std::hash<std::int64_t>{}(item.quantity));
    combine(item.listName.has_value()); // an absent name differs from every text, "" included
    // The text is mixed in only when present, since dereferencing an empty optional is undefined.
    if (item.listName) {
        combine(std::hash<std::string>{}(*item.listName));
    }
    combine(std::hash<bool>{}(item.isBatch));
    return seed;
}
