/*
 * Converts a Delivery to and from JSON, with one pair of templates serving both nlohmann::json and
 * ordered_json. The state goes through its own JSON conversion, while the time shifts between the
 * 1970 epoch in memory and the 2001 epoch in the JSON. Reason and detail are left out when unset.
 */
#include "core/Delivery.h"

#include "core/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const Delivery& delivery) {
    json = Json::object();
    json["state"] = delivery.state;
    if (delivery.reason) {
        json["reason"] = *delivery.reason;
    }
    if (delivery.detail) {
        json["detail"] = *delivery.detail;
    }
    json["computerId"] = delivery.computerId;
    json["updatedAt"] = date<Json>(delivery.updatedAt);
}

template <typename Json> void read(const Json& json, Delivery& delivery) {
    // Filled apart and moved into the target last, so a missing key or wrong type throws with the
    // caller's delivery unchanged.
    Delivery read;
    read.state = json.at("state").template get<DeliveryState>();
    if (const Json* reason = optionalValue(json, "reason")) {
        read.reason = readString(*reason);
    }
    if (const Json* detail = optionalValue(json, "detail")) {
        read.detail = readString(*detail);
    }
    read.computerId = readString(json.at("computerId"));
    read.updatedAt = readDate(json.at("updatedAt"));
    delivery = std::move(read);
}

} // namespace

void to_json(nlohmann::json& json, const Delivery& delivery) { write(json, delivery); }
void from_json(const nlohmann::json& json, Delivery& delivery) { read(json, delivery); }
void to_json(nlohmann::ordered_json& json, const Delivery& delivery) { write(json, delivery); }
void from_json(const nlohmann::ordered_json& json, Delivery& delivery) { read(json, delivery); }

} // namespace vantorel
