/*
 * Converts a paired device to its stored JSON record and back, leaving the form of each field to
 * RecordCoding. Both directions fill a separate value and move it to the caller as the last step,
 * so a field that throws leaves the caller's value as it was. The order of the statements matters:
 * it sets the order of the stored keys when writing, and which failure is reported first when
 * reading.
 */
#include "protocol/pairing/TrustedDevice.h"

#include "core/base/DecodingError.h"
#include "protocol/pairing/RecordCoding.h"
#include "protocol/wire/VantorelProtocol.h"

#include <utility>

namespace vantorel {

using namespace RecordCoding;

std::string TrustedDevice::id() const {
    return keyId(publicKey);
}

std::optional<PeerKeys> TrustedDevice::usableKeys() const {
    return RecordCoding::usableKeys(publicKey, deviceKey, "paired device");
}

bool operator==(const TrustedDevice& a, const TrustedDevice& b) {
    // Dates and flags must match exactly, and a device without a platform differs from one whose
    // platform is empty text.
    return sameText(a.name, b.name) && a.publicKey == b.publicKey && a.deviceKey == b.deviceKey &&
           a.pairedAt == b.pairedAt && a.lastSeenAt == b.lastSeenAt && a.enabled == b.enabled &&
           sameOptionalText(a.platform, b.platform) && sameOptionalText(a.appVersion, b.appVersion) &&
           a.removedAt == b.removedAt;
}

void to_json(nlohmann::ordered_json& json, const TrustedDevice& device) {
    // nlohmann never destroys a value whose conversion throws, so it gets nothing until the end.
    RecordJson out = RecordJson::object();
    out["name"] = device.name;
    out["publicKey"] = base64Encoded(device.publicKey);
    out["deviceKey"] = base64Encoded(device.deviceKey);
    out["pairedAt"] = encodeDate(device.pairedAt, "pairedAt");
    // An absent optional writes no key at all, not a null.
    if (device.lastSeenAt) {
        out["lastSeenAt"] = encodeDate(*device.lastSeenAt, "lastSeenAt");
    }
    out["enabled"] = device.enabled;
    if (device.platform) {
        out["platform"] = *device.platform;
    }
    if (device.appVersion) {
        out["appVersion"] = *device.appVersion;
    }
    if (device.removedAt) {
        out["removedAt"] = encodeDate(*device.removedAt, "removedAt");
    }
    json = std::move(out);
}

void from_json(const nlohmann::ordered_json& json, TrustedDevice& device) {
    const RecordJson& o = object(json);
    // Starting from a fresh record means that optional keys missing from the JSON get the
    // defaults, not whatever device held before the call.
    TrustedDevice decoded;
    decoded.name = string(jsonRequired(o, "name"), "name");
    decoded.publicKey = bytes(jsonRequired(o, "publicKey"), "publicKey");
    decoded.deviceKey = bytes(jsonRequired(o, "deviceKey"), "deviceKey");
    decoded.pairedAt = date(jsonRequired(o, "pairedAt"), "pairedAt");
    if (const RecordJson* value = optional(o, "lastSeenAt")) {
        decoded.lastSeenAt = date(*value, "lastSeenAt");
    }
    // decoded starts out enabled, so only an explicit false reads as disabled; a value that is not
    // a boolean throws.
    if (const RecordJson* value = optional(o, "enabled")) {
        decoded.enabled = flag(*value, "enabled");
    }
    if (const RecordJson* value = optional(o, "platform")) {
        decoded.platform = string(*value, "platform");
    }
    if (const RecordJson* value = optional(o, "appVersion")) {
        decoded.appVersion = string(*value, "appVersion");
    }
    if (const RecordJson* value = optional(o, "removedAt")) {
        decoded.removedAt = date(*value, "removedAt");
    }
    device = std::move(decoded);
}

} // namespace vantorel
