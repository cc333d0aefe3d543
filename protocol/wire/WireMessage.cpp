/*
 * Writes and reads the messages exchanged after the handshake. Writing visits the variant with
 * Writer, which starts each object through header() and adds the fields of its case. Reading takes
 * "t" first, looks it up in kindNames and lets the matching case read its own fields, throwing on
 * the first bad one. Both directions share that one name table, so a kind's text cannot differ
 * between them.
 */
#include "protocol/wire/WireMessage.h"

#include "protocol/wire/WireFields.h"

#include <array>

namespace vantorel {
namespace {

using namespace wirefields;

// The order must match WireMessage::Kind, because typeText() indexes this table by kind and kind()
// casts the index back: "scan" sits at index 3, the value of Kind::scan. The variant lists its
// cases in another order, so its index is no substitute for a Kind.
constexpr std::array<std::string_view, 9> kindNames{
    "hello", "awaitingApproval", "welcome", "scan", "ack", "state", "ping", "pong", "bye"};

std::string_view typeText(WireMessage::Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

// Sets "t" before any other field; WireJson keeps insertion order, so the type leads the written
// text.
WireJson header(WireMessage::Kind kind) {
    WireJson json = WireJson::object();
    json["t"] = std::string(typeText(kind));
    return json;
}

// std::visit needs an overload for each alternative with one common return type, so a case added
// to the variant without a writer here does not compile.
struct Writer {
    WireJson operator()(const WireMessage::Hello& m) const {
        WireJson json = header(WireMessage::Kind::hello);
        json["deviceName"] = m.deviceName;
        json["appVersion"] = m.appVersion;
        json["platform"] = m.platform;
        return json;
    }
    WireJson operator()(const WireMessage::Welcome& m) const {
        WireJson json = header(WireMessage::Kind::welcome);
        json["computerName"] = m.computerName;
        json["state"] = m.state.toJson();
        return json;
    }
    WireJson operator()(const WireMessage::AwaitingApproval&) const {
        return header(WireMessage::Kind::awaitingApproval);
    }
    WireJson operator()(const WireMessage::Scan& m) const {
        WireJson json = header(WireMessage::Kind::scan);
        json["item"] = m.item.toJson();
        return json;
    }
    WireJson operator()(const WireMessage::Ack& m) const {
        WireJson json = header(WireMessage::Kind::ack);
        json["id"] = m.id.description();
        json["result"] = std::string(rawValue(m.result));
        // An empty reason or detail is left out, not written as null; fromJson() reads both forms
        // as empty.
        if (m.reason) {
            json["reason"] = std::string(rawValue(*m.reason));
        }
        if (m.detail) {
            json["detail"] = *m.detail;
        }
        return json;
    }
    WireJson operator()(const WireMessage::State& m) const {
        WireJson json = header(WireMessage::Kind::state);
        json["state"] = m.state.toJson();
        return json;
    }
    WireJson operator()(const WireMessage::Ping& m) const {
        WireJson json = header(WireMessage::Kind::ping);
        json["sentAt"] = m.sentAt;
        return json;
    }
    WireJson operator()(const WireMessage::Pong& m) const {
        WireJson json = header(WireMessage::Kind::pong);
        json["sentAt"] = m.sentAt;
        return json;
    }
    WireJson operator()(const WireMessage::Bye& m) const {
        WireJson json = header(WireMessage::Kind::bye);
        json["reason"] = std::string(rawValue(m.reason));
        return json;
    }
    // The return type is there only to satisfy std::visit. The error carries the type text as its
    // value.
    WireJson operator()(const WireMessage::Unknown& m) const {
        throw WireCodingError(WireCodingError::Kind::invalidValue, "unknown messages are never sent", m.type);
    }
};

} // namespace

std::optional<WireMessage::Kind> WireMessage::kind(std::string_view type) {
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        // The comparison is exact, so "Ping" is not "ping".
        if (kindNames[i] == type) {
            return static_cast<Kind>(i);
        }
    }
    return std::nullopt;
}

WireJson WireMessage::toJson() const {
    return std::visit(Writer{}, value);
}

WireMessage WireMessage::fromJson(const WireJson& json) {
    const WireJson& o = object(json, "message");
    std::string type = string(required(o, "t"), "t");
    auto known = kind(type);
    if (!known) {
        // Returns before any other field is read, so a kind added by a newer peer does not fail as
        // malformed. A missing "t" has already thrown above.
        return Unknown{std::move(type)};
    }
    switch (*known) {
    case Kind::hello:
        return Hello{string(required(o, "deviceName"), "deviceName"),
                     string(required(o, "appVersion"), "appVersion"),
                     string(required(o, "platform"), "platform")};
    case Kind::awaitingApproval:
        return AwaitingApproval{};
    case Kind::welcome: {
        std::string computerName = string(required(o, "computerName"), "computerName");
        return Welcome{std::move(computerName), ComputerState::fromJson(required(o, "state"))};
    }
    case Kind::scan:
        return Scan{ScanItem::fromJson(required(o, "item"))};
    case Kind::ack: {
        Ack ack;
        ack.id = uuid(required(o, "id"), "id");
        ack.result = enumeration<AckResult>(required(o, "result"), "result");
        // The result is strict but the reason is tolerant: an unfamiliar reason text reads as
        // empty and the ack still counts. A reason that is not a string throws all the same.
        ack.reason = tolerantEnumeration<AckReason>(o, "reason");
        if (const WireJson* detail = optional(o, "detail")) {
            ack.detail = string(*detail, "detail");
        }
        return ack;
    }
    case Kind::state:
        return State{ComputerState::fromJson(required(o, "state"))};
    case Kind::ping:
        return Ping{integer(required(o, "sentAt"), "sentAt")};
    case Kind::pong:
        return Pong{integer(required(o, "sentAt"), "sentAt")};
    case Kind::bye:
        // A missing, null or unfamiliar reason becomes shutdown, so the goodbye is still
        // understood.
        return Bye{tolerantEnumeration<ByeReason>(o, "reason").value_or(ByeReason::shutdown)};
    }
    // Each case above returns, so this line only covers a Kind the switch does not list.
    return Unknown{std::move(type)};
}

} // namespace vantorel
