/*
 * Converts a ScanEntry to and from JSON and derives its checklist status. Writing keeps the object
 * small by omitting unset, empty or false optional fields, and reading accepts their absence. Ids,
 * symbology and the last delivery go through their own types' conversions, so a failure in a
 * nested value also fails the whole entry.
 */
#include "core/ScanEntry.h"

#include "core/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const ScanEntry& entry) {
    json = Json::object();
    json["id"] = entry.id;
    json["listId"] = entry.listId;
    json["code"] = entry.code;
    json["symbology"] = entry.symbology;
    json["scannedAt"] = date<Json>(entry.scannedAt);
    json["quantity"] = entry.quantity;
    if (entry.expectedQuantity) {
        json["expectedQuantity"] = *entry.expectedQuantity;
    }
    if (!entry.note.empty()) {
        json["note"] = entry.note;
    }
    // Written only when true; a reader finding no key keeps the member's default, so that default
    // has to mean false.
    if (entry.isDuplicate) {
        json["isDuplicate"] = true;
    }
    if (entry.lastDelivery) {
        json["lastDelivery"] = *entry.lastDelivery;
    }
    if (entry.isChecklistEntry) {
        json["check"] = true;
    }
}

template <typename Json> void read(const Json& json, ScanEntry& entry) {
    // Collects the values apart from the target: if a later key throws, `entry` still holds its
    // old contents.
    ScanEntry read;
    read.id = json.at("id").template get<Uuid>();
    read.listId = json.at("listId").template get<Uuid>();
    read.code = readString(json.at("code"));
    read.symbology = json.at("symbology").template get<Symbology>();
    read.scannedAt = readDate(json.at("scannedAt"));
    // Takes whole JSON integers only: 3 is read, while 3.0 is stored as a floating-point number
    // and throws.
    read.quantity = readInt(json.at("quantity"));
    if (const Json* expected = optionalValue(json, "expectedQuantity")) {
        read.expectedQuantity = readInt(*expected);
    }
    if (const Json* note = optionalValue(json, "note")) {
        read.note = readString(*note);
    }
    if (const Json* duplicate = optionalValue(json, "isDuplicate")) {
        read.isDuplicate = readBool(*duplicate);
    }
    if (const Json* delivery = optionalValue(json, "lastDelivery")) {
        read.lastDelivery = delivery->template get<Delivery>();
    }
    if (const Json* check = optionalValue(json, "check")) {
        read.isChecklistEntry = readBool(*check);
    }
    entry = std::move(read);
}

} // namespace

std::optional<ChecklistStatus> ScanEntry::checklistStatus() const {
    if (!isChecklistEntry) {
        return std::nullopt;
    }
    // The qualification is needed: inside the member, the plain name would find this function,
    // which takes no arguments, and not the free one.
    return vantorel::checklistStatus(quantity, expectedQuantity);
}

void to_json(nlohmann::json& json, const ScanEntry& entry) { write(json, entry); }
void from_json(const nlohmann::json& json, ScanEntry& entry) { read(json, entry); }
void to_json(nlohmann::ordered_json& json, const ScanEntry& entry) { write(json, entry); }
void from_json(const nlohmann::ordered_json& json, ScanEntry& entry) { read(json, entry); }

} // namespace vantorel
