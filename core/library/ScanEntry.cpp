/*
 * Stores scan entries as JSON objects and restores them, and derives the checklist status of an
 * entry. One template pair does the work for both nlohmann JSON types, and the public overloads
 * forward to it. Fields at their default are left out when written, so the reader has to fill in
 * the same defaults.
 */
#include "core/library/ScanEntry.h"

#include "core/library/LibraryCoding.h"

namespace vantorel {
namespace {

using namespace librarycoding;

template <typename Json> void write(Json& json, const ScanEntry& entry) {
    json = Json::object();
    json["id"] = entry.id.description();
    json["listId"] = entry.listId.description();
    json["code"] = entry.code;
    json["symbology"] = entry.symbology;
    json["scannedAt"] = encodeDate<Json>(entry.scannedAt);
    json["quantity"] = entry.quantity;
    if (entry.expectedQuantity) {
        json["expectedQuantity"] = *entry.expectedQuantity;
    }
    // An empty note and a false flag are written as a missing key, which the reader turns back
    // into "" and false.
    if (!entry.note.empty()) {
        json["note"] = entry.note;
    }
    if (entry.isDuplicate) {
        json["isDuplicate"] = true;
    }
    if (entry.lastDelivery) {
        json["lastDelivery"] = *entry.lastDelivery;
    }
    // The key is "check", not the field's name; the reader must use the same key.
    if (entry.isChecklistEntry) {
        json["check"] = true;
    }
}

template <typename Json> void read(const Json& json, ScanEntry& entry) {
    requireObject(json);
    // Filling a local entry first keeps the caller's entry unchanged if a field fails to read.
    ScanEntry read;
    read.id = required<Uuid>(json, "id");
    read.listId = required<Uuid>(json, "listId");
    read.code = required<std::string>(json, "code");
    read.symbology = required<Symbology>(json, "symbology");
    read.scannedAt = requiredDate(json, "scannedAt");
    read.quantity = required<std::int64_t>(json, "quantity");
    read.expectedQuantity = optional<std::int64_t>(json, "expectedQuantity");
    read.note = optional<std::string>(json, "note").value_or("");
    read.isDuplicate = optional<bool>(json, "isDuplicate").value_or(false);
    read.lastDelivery = optional<Delivery>(json, "lastDelivery");
    read.isChecklistEntry = optional<bool>(json, "check").value_or(false);
    entry = std::move(read);
}

} // namespace

// None for an entry outside a checklist, even if it has an expected quantity.
std::optional<ChecklistStatus> ScanEntry::checklistStatus() const {
    if (!isChecklistEntry) {
        return std::nullopt;
    }
    // The namespace has to be spelled out, since the member of the same name hides the free
    // function here.
    return vantorel::checklistStatus(quantity, expectedQuantity);
}

void to_json(nlohmann::json& json, const ScanEntry& entry) {
    write(json, entry);
}
void from_json(const nlohmann::json& json, ScanEntry& entry) {
    read(json, entry);
}
void to_json(nlohmann::ordered_json& json, const ScanEntry& entry) {
    write(json, entry);
}
void from_json(const nlohmann::ordered_json& json, ScanEntry& entry) {
    read(json, entry);
}

} // namespace vantorel
