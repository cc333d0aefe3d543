/*
 * Converts scan lists to and from JSON, for both the sorted and the ordered document type of
 * nlohmann/json. That library finds the to_json and from_json overloads by argument type, and each
 * passes on to one shared template, so the two types cannot drift apart in layout. With
 * ordered_json the keys keep the order in which write sets them.
 */
#include "core/library/ScanList.h"

#include "core/library/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const ScanList& list) {
    json = Json::object();
    json["id"] = list.id.description();
    json["name"] = list.name;
    json["kind"] = list.kind;
    json["createdAt"] = encodeDate<Json>(list.createdAt);
    json["updatedAt"] = encodeDate<Json>(list.updatedAt);
    json["isArchived"] = list.isArchived;
    if (list.lastSentAt) {
        json["lastSentAt"] = encodeDate<Json>(*list.lastSentAt);
    }
    json["revision"] = list.revision;
}

template <typename Json> void read(const Json& json, ScanList& list) {
    requireObject(json);
    // Decoding fills a local list that is moved out last, so an error thrown by a bad key leaves
    // the caller's list unchanged.
    ScanList read;
    read.id = required<Uuid>(json, "id");
    read.name = required<std::string>(json, "name");
    read.kind = required<ListKind>(json, "kind");
    read.createdAt = requiredDate(json, "createdAt");
    read.updatedAt = requiredDate(json, "updatedAt");
    read.isArchived = required<bool>(json, "isArchived");
    read.lastSentAt = optionalDate(json, "lastSentAt");
    read.revision = required<std::int64_t>(json, "revision");
    list = std::move(read);
}

} // namespace

void to_json(nlohmann::json& json, const ScanList& list) {
    write(json, list);
}
void from_json(const nlohmann::json& json, ScanList& list) {
    read(json, list);
}
void to_json(nlohmann::ordered_json& json, const ScanList& list) {
    write(json, list);
}
void from_json(const nlohmann::ordered_json& json, ScanList& list) {
    read(json, list);
}

} // namespace vantorel
