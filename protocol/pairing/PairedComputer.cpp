/*
 * Converts a PairedComputer to and from its JSON record, compares two of them and derives the id
 * and usable keys from the key bytes. Both conversions build a complete local value and hand it
 * over last, so a failure part way leaves the target as it was. The field readers and writers come
 * from RecordCoding.
 */
#include "protocol/pairing/PairedComputer.h"

#include "core/base/DecodingError.h"
#include "protocol/pairing/RecordCoding.h"
#include "protocol/wire/VantorelProtocol.h"

#include <utility>

namespace vantorel {

using namespace RecordCoding;

std::string PairedComputer::id() const {
    return keyId(publicKey);
}

std::optional<PeerKeys> PairedComputer::usableKeys() const {
    return RecordCoding::usableKeys(publicKey, deviceKey, "paired computer");
}

bool operator==(const PairedComputer& a, const PairedComputer& b) {
    // Names and address lists are compared through the RecordCoding helpers; keys, port and dates
    // must match exactly, so a record with a newer lastConnectedAt is not equal.
    return sameText(a.name, b.name) && a.publicKey == b.publicKey && a.deviceKey == b.deviceKey &&
           sameTexts(a.hosts, b.hosts) && a.port == b.port &&
           sameTexts(a.manualAddresses, b.manualAddresses) && a.pairedAt == b.pairedAt &&
           a.lastConnectedAt == b.lastConnectedAt;
}

void to_json(nlohmann::ordered_json& json, const PairedComputer& computer) {
    // nlohmann never destroys a value whose conversion throws, so it gets nothing until the end.
    RecordJson out = RecordJson::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the text.
    out["name"] = computer.name;
    out["publicKey"] = base64Encoded(computer.publicKey);
    out["deviceKey"] = base64Encoded(computer.deviceKey);
    out["hosts"] = computer.hosts;
    out["port"] = computer.port;
    out["manualAddresses"] = computer.manualAddresses;
    out["pairedAt"] = encodeDate(computer.pairedAt, "pairedAt");
    if (computer.lastConnectedAt) {
        out["lastConnectedAt"] = encodeDate(*computer.lastConnectedAt, "lastConnectedAt");
    }
    json = std::move(out);
}

void from_json(const nlohmann::ordered_json& json, PairedComputer& computer) {
    const RecordJson& o = object(json);
    // Decoding goes into this local because the required fields can throw at several points;
    // `computer` is assigned only once all of them were read.
    PairedComputer decoded;
    decoded.name = string(jsonRequired(o, "name"), "name");
    decoded.publicKey = bytes(jsonRequired(o, "publicKey"), "publicKey");
    decoded.deviceKey = bytes(jsonRequired(o, "deviceKey"), "deviceKey");
    // When the list is absent, the vector keeps its default, which is empty.
    if (const RecordJson* value = optional(o, "hosts")) {
        decoded.hosts = strings(*value, "hosts");
    }
    const RecordJson& port = jsonRequired(o, "port");
    // A port of the wrong type, such as the string "8080", is a typeMismatch; a number out of
    // range, such as 70000, is dataCorrupted.
    if (!port.is_number()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "port",
                            std::string("Expected to decode UInt16 but found ") + port.type_name() +
                                " instead.");
    }
    auto portNumber = jsonInt64(port);
    // The range is checked in 64 bits before narrowing, as the cast below would silently turn
    // 70000 into 4464. Zero is accepted here.
    if (!portNumber || *portNumber < 0 || *portNumber > 65535) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "port", "The number does not fit in UInt16.");
    }
    decoded.port = static_cast<std::uint16_t>(*portNumber);
    if (const RecordJson* value = optional(o, "manualAddresses")) {
        decoded.manualAddresses = strings(*value, "manualAddresses");
    }
    decoded.pairedAt = date(jsonRequired(o, "pairedAt"), "pairedAt");
    if (const RecordJson* value = optional(o, "lastConnectedAt")) {
        decoded.lastConnectedAt = date(*value, "lastConnectedAt");
    }
    computer = std::move(decoded);
}

} // namespace vantorel
