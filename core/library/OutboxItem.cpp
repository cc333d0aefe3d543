/*
 * Writes outbox items as JSON objects and reads them back, one template pair serving both nlohmann
 * JSON types. The public overloads only forward to that pair, which keeps the keys the same for
 * both types. A field added to the writer needs its counterpart in the reader, or its value is
 * lost on loading.
 */
#include "core/library/OutboxItem.h"

#include "core/library/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const OutboxItem& item) {
    json = Json::object();
    json["id"] = item.id.description();
    json["entryId"] = item.entryId.description();
    json["computerId"] = item.computerId;
    json["seq"] = item.seq;
    json["origin"] = item.origin;
    json["code"] = item.code;
    json["symbology"] = item.symbology;
    json["quantity"] = item.quantity;
    // An absent value leaves its key out instead of writing null, while a present but empty string
    // is still written, so the JSON keeps the two apart.
    if (item.listName) {
        json["listName"] = *item.listName;
    }
    json["createdAt"] = encodeDate<Json>(item.createdAt);
    json["state"] = item.state;
    if (item.reason) {
        json["reason"] = *item.reason;
    }
    if (item.detail) {
        json["detail"] = *item.detail;
    }
    json["updatedAt"] = encodeDate<Json>(item.updatedAt);
}

template <typename Json> void read(const Json& json, OutboxItem& item) {
    requireObject(json);
    // The fields are gathered in a local item and moved over at the end, so an exception midway
    // leaves the caller's item as it was.
    OutboxItem read;
    read.id = required<Uuid>(json, "id");
    read.entryId = required<Uuid>(json, "entryId");
    read.computerId = required<std::string>(json, "computerId");
    read.seq = required<std::int64_t>(json, "seq");
    read.origin = required<OutboxOrigin>(json, "origin");
    read.code = required<std::string>(json, "code");
    read.symbology = required<Symbology>(json, "symbology");
    read.quantity = required<std::int64_t>(json, "quantity");
    read.listName = optional<std::string>(json, "listName");
    read.createdAt = requiredDate(json, "createdAt");
    read.state = required<DeliveryState>(json, "state");
    read.reason = optional<std::string>(json, "reason");
    read.detail = optional<std::string>(json, "detail");
    read.updatedAt = requiredDate(json, "updatedAt");
    item = std::move(read);
}

} // namespace

void to_json(nlohmann::json& json, const OutboxItem& item) {
    write(json, item);
}
void from_json(const nlohmann::json& json, OutboxItem& item) {
    read(json, item);
}
void to_json(nlohmann::ordered_json& json, const OutboxItem& item) {
    write(json, item);
}
void from_json(const nlohmann::ordered_json& json, OutboxItem& item) {
    read(json, item);
}

} // namespace vantorel
