/*
 * Writes and reads a Delivery as a JSON object, with one template pair serving both of nlohmann's
 * JSON types. The librarycoding helpers do the lookup and conversion of the fields.
 */
#include "core/library/Delivery.h"

#include "core/library/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const Delivery& delivery) {
    json = Json::object();
    json["state"] = delivery.state;
    // An absent value leaves its key out instead of writing null.
    if (delivery.reason) {
        json["reason"] = *delivery.reason;
    }
    if (delivery.detail) {
        json["detail"] = *delivery.detail;
    }
    json["computerId"] = delivery.computerId;
    json["updatedAt"] = encodeDate<Json>(delivery.updatedAt);
}

template <typename Json> void read(const Json& json, Delivery& delivery) {
    requireObject(json);
    // Fields are gathered in a local and moved over at the end, so a required field that fails to
    // decode leaves delivery as it was.
    Delivery read;
    read.state = required<DeliveryState>(json, "state");
    read.reason = optional<std::string>(json, "reason");
    read.detail = optional<std::string>(json, "detail");
    read.computerId = required<std::string>(json, "computerId");
    read.updatedAt = requiredDate(json, "updatedAt");
    delivery = std::move(read);
}

} // namespace

void to_json(nlohmann::json& json, const Delivery& delivery) {
    write(json, delivery);
}
void from_json(const nlohmann::json& json, Delivery& delivery) {
    read(json, delivery);
}
void to_json(nlohmann::ordered_json& json, const Delivery& delivery) {
    write(json, delivery);
}
void from_json(const nlohmann::ordered_json& json, Delivery& delivery) {
    read(json, delivery);
}

} // namespace vantorel
