/*
 * Defines the JSON form of what the store keeps: the index, list and outbox files and the journal
 * batches. Most records are built as a JSON tree, which encodeStoreJson turns into text;
 * encodeListFile instead appends a list file straight to a string, with the same top-level keys in
 * the same order as the tree version. Values equal to their default are often left out, and the
 * matching decoder puts them back, so each encoder and decoder must change together. File names
 * carry a number, which outboxFileName extracts.
 */
#include "core/library/StoreRecords.h"

#include "core/base/JsonText.h"
#include "core/library/LibraryCoding.h"

#include <charconv>
#include <cmath>

namespace vantorel {
namespace {

using namespace librarycoding;
using nlohmann::json;
using nlohmann::ordered_json;

// Decodes an array element by element. An absent or null optional array reads as empty; for a
// required one jsonRequired is called for its error, not for its value.
template <typename T> std::vector<T> decodeArray(const json& object, const char* key, bool required) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (required) {
            (void)jsonRequired(object, key);
        }
        return {};
    }
    if (!found->is_array()) {
        typeMismatch(key, "an array");
    }
    std::vector<T> values;
    values.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        // Names the element in errors. A failure at key "q" of the fourth outbox item is reported
        // as "items[3].q".
        std::string path = std::string(key) + "[" + std::to_string(i) + "]";
        // Outbox items have a compact stored form with its own decoder, which knows nothing of the
        // enclosing array, so its errors are rethrown with the element's path in front.
        if constexpr (std::is_same_v<T, OutboxItem>) {
            try {
                values.push_back(decodeStoredItem((*found)[i]));
            } catch (const DecodingError& error) {
                throw DecodingError(error.kind(),
                                    error.codingPath().empty() ? path : path + "." + error.codingPath(),
                                    error.description());
            }
        } else {
            values.push_back(decode<T>((*found)[i], path));
        }
    }
    return values;
}

ordered_json storedItems(const std::vector<OutboxItem>& items) {
    ordered_json array = ordered_json::array();
    for (const OutboxItem& item : items) {
        array.push_back(encodeStoredItem(item));
    }
    return array;
}

ordered_json uuidStrings(const std::vector<Uuid>& ids) {
    ordered_json array = ordered_json::array();
    for (const Uuid& id : ids) {
        array.push_back(id.description());
    }
    return array;
}

} // namespace

// The one-letter keys are the stored format itself: renaming one makes files already written
// unreadable or silently drops an optional value.
ordered_json encodeStoredItem(const OutboxItem& item) {
    ordered_json json = ordered_json::object();
    json["i"] = item.id.description();
    json["e"] = item.entryId.description();
    json["c"] = item.computerId;
    json["q"] = item.seq;
    json["o"] = item.origin;
    json["k"] = item.code;
    json["y"] = item.symbology;
    // A quantity of 1 is left out, and decodeStoredItem reads a missing "n" as 1. A quantity of 0
    // is therefore still written.
    if (item.quantity != 1) {
        json["n"] = item.quantity;
    }
    if (item.listName) {
        json["l"] = *item.listName;
    }
    json["t"] = encodeDate<ordered_json>(item.createdAt);
    json["s"] = item.state;
    if (item.reason) {
        json["r"] = *item.reason;
    }
    if (item.detail) {
        json["d"] = *item.detail;
    }
    // Until an item is answered both times are normally equal, so the second is written only when
    // it differs.
    if (item.updatedAt != item.createdAt) {
        json["u"] = encodeDate<ordered_json>(item.updatedAt);
    }
    return json;
}

OutboxItem decodeStoredItem(const json& json) {
    requireObject(json);
    OutboxItem item;
    item.id = required<Uuid>(json, "i");
    item.entryId = required<Uuid>(json, "e");
    item.computerId = required<std::string>(json, "c");
    item.seq = required<std::int64_t>(json, "q");
    item.origin = required<OutboxOrigin>(json, "o");
    item.code = required<std::string>(json, "k");
    item.symbology = required<Symbology>(json, "y");
    item.quantity = optional<std::int64_t>(json, "n").value_or(1);
    item.listName = optional<std::string>(json, "l");
    item.createdAt = requiredDate(json, "t");
    item.state = required<DeliveryState>(json, "s");
    item.reason = optional<std::string>(json, "r");
    item.detail = optional<std::string>(json, "d");
    // Falls back to the creation time, so "t" has to be decoded before this line.
    item.updatedAt = optionalDate(json, "u").value_or(item.createdAt);
    return item;
}

// Uses the same letters as a stored item, but "u" is written every time because an update has no
// creation time to fall back on.
void to_json(ordered_json& json, const ItemUpdate& update) {
    json = ordered_json::object();
    json["i"] = update.id.description();
    json["s"] = update.state;
    if (update.reason) {
        json["r"] = *update.reason;
    }
    if (update.detail) {
        json["d"] = *update.detail;
    }
    json["u"] = encodeDate<ordered_json>(update.updatedAt);
}

void from_json(const json& json, ItemUpdate& update) {
    requireObject(json);
    update.id = required<Uuid>(json, "i");
    update.state = required<DeliveryState>(json, "s");
    update.reason = optional<std::string>(json, "r");
    update.detail = optional<std::string>(json, "d");
    update.updatedAt = requiredDate(json, "u");
}

void to_json(ordered_json& json, const DeliveryRecord& record) {
    json = ordered_json::object();
    json["e"] = record.entry.description();
    json["f"] = record.file.description();
    // A record without "v" is valid and reads back as an entry that has no delivery.
    if (record.delivery) {
        json["v"] = *record.delivery;
    }
}

void from_json(const json& json, DeliveryRecord& record) {
    requireObject(json);
    record.entry = required<Uuid>(json, "e");
    record.file = required<Uuid>(json, "f");
    record.delivery = optional<Delivery>(json, "v");
}

// Only the next number is written every time; empty groups are left out and read back as empty. A
// batch with nextSeq 7 and no changes is {"n":7}. Here "u" and "d" hold updates and deliveries,
// unlike the same letters inside an item.
void to_json(ordered_json& json, const JournalBatch& batch) {
    json = ordered_json::object();
    json["n"] = batch.nextSeq;
    if (!batch.added.empty()) {
        // Goes through storedItems to get the compact item form, which is what decodeArray expects
        // for outbox items.
        json["a"] = storedItems(batch.added);
    }
    if (!batch.updated.empty()) {
        json["u"] = batch.updated;
    }
    if (!batch.dropped.empty()) {
        json["x"] = uuidStrings(batch.dropped);
    }
    if (!batch.deliveries.empty()) {
        json["d"] = batch.deliveries;
    }
}

void from_json(const json& json, JournalBatch& batch) {
    requireObject(json);
    batch.nextSeq = required<std::int64_t>(json, "n");
    batch.added = decodeArray<OutboxItem>(json, "a", false);
    batch.updated = decodeArray<ItemUpdate>(json, "u", false);
    batch.dropped = decodeArray<Uuid>(json, "x", false);
    batch.deliveries = decodeArray<DeliveryRecord>(json, "d", false);
}

void to_json(ordered_json& json, const IndexFile& file) {
    json = ordered_json::object();
    json["schemaVersion"] = file.schemaVersion;
    json["generation"] = file.generation;
    json["nextSeq"] = file.nextSeq;
    json["lists"] = file.lists;
}

void from_json(const json& json, IndexFile& file) {
    requireObject(json);
    file.schemaVersion = required<std::int64_t>(json, "schemaVersion");
    file.generation = required<std::int64_t>(json, "generation");
    file.nextSeq = required<std::int64_t>(json, "nextSeq");
    // Unlike the groups of a journal batch, this array is required: an index without "lists" is an
    // error, not an empty library.
    file.lists = decodeArray<ScanList>(json, "lists", true);
}

// encodeListFile writes this same object without a tree, so a key added here is needed there too,
// and in from_json below.
void to_json(ordered_json& json, const ListFile& file) {
    json = ordered_json::object();
    json["schemaVersion"] = file.schemaVersion;
    json["listId"] = file.listId.description();
    json["revision"] = file.revision;
    json["token"] = file.token.description();
    json["entries"] = file.entries;
}

void from_json(const json& json, ListFile& file) {
    requireObject(json);
    file.schemaVersion = required<std::int64_t>(json, "schemaVersion");
    file.listId = required<Uuid>(json, "listId");
    file.revision = required<std::int64_t>(json, "revision");
    file.token = required<Uuid>(json, "token");
    file.entries = decodeArray<ScanEntry>(json, "entries", true);
}

void to_json(ordered_json& json, const OutboxFile& file) {
    json = ordered_json::object();
    json["schemaVersion"] = file.schemaVersion;
    json["generation"] = file.generation;
    json["items"] = storedItems(file.items);
}

void from_json(const json& json, OutboxFile& file) {
    requireObject(json);
    file.schemaVersion = required<std::int64_t>(json, "schemaVersion");
    file.generation = required<std::int64_t>(json, "generation");
    file.items = decodeArray<OutboxItem>(json, "items", true);
}

namespace {

void appendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value has 20 characters with its sign, so to_chars cannot run out of
    // room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// As encodeDate: whole seconds as an integer, else the shortest text that reads back equal.
void appendDate(std::string& out, double secondsSince1970) {
    // Stored dates count from referenceDate, not from 1970.
    double seconds = secondsSince1970 - referenceDate;
    // Below 9.0e15 a double holds every whole number exactly and the cast stays in range. So 12.0
    // is written as 12, and 12.5 goes on to the general case. Infinity equals its own truncation,
    // but fails the size test and reaches the null branch.
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15) {
        appendInteger(out, static_cast<std::int64_t>(seconds));
        return;
    }
    if (!std::isfinite(seconds)) {
        out += "null"; // as the tree coder writes it
        return;
    }
    // The shortest form of a double takes at most 24 characters.
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
    out.append(buffer, end);
}

// The upper-case 8-4-4-4-12 text, as Uuid::description writes it, without a string of its own.
void appendUuid(std::string& out, const Uuid& uuid) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Holds 32 hex digits, 4 dashes and the 2 quotes.
    char text[38];
    std::size_t at = 0;
    text[at++] = '"';
    for (std::size_t i = 0; i < 16; ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives the groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text[at++] = '-';
        }
        // The high half of the byte comes first, so 0xAF becomes "AF".
        text[at++] = hex[uuid.bytes()[i] >> 4];
        text[at++] = hex[uuid.bytes()[i] & 0xF];
    }
    text[at++] = '"';
    out.append(text, at);
}

// The key is not escaped, so it must be plain text without quotes or backslashes.
void appendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// Writes one entry as an object. "id" comes first without a comma and each later key brings its
// own in front, so optional keys can be skipped without leaving a stray comma.
void appendEntry(std::string& out, const ScanEntry& entry) {
    out += '{';
    appendKey(out, "id");
    appendUuid(out, entry.id);
    out += ',';
    appendKey(out, "listId");
    appendUuid(out, entry.listId);
    out += ',';
    appendKey(out, "code");
    appendJsonString(out, entry.code);
    out += ',';
    appendKey(out, "symbology");
    appendJsonString(out, rawValue(entry.symbology));
    out += ',';
    appendKey(out, "scannedAt");
    appendDate(out, entry.scannedAt);
    out += ',';
    appendKey(out, "quantity");
    appendInteger(out, entry.quantity);
    if (entry.expectedQuantity) {
        out += ',';
        appendKey(out, "expectedQuantity");
        appendInteger(out, *entry.expectedQuantity);
    }
    if (!entry.note.empty()) {
        out += ',';
        appendKey(out, "note");
        appendJsonString(out, entry.note);
    }
    // The flag is written only when true; a missing key stands for false.
    if (entry.isDuplicate) {
        out += ",\"isDuplicate\":true";
    }
    if (entry.lastDelivery) {
        out += ',';
        appendKey(out, "lastDelivery");
        // The delivery takes the tree route, and its finished JSON text is inserted as the value.
        out += encodeStoreJson(ordered_json(*entry.lastDelivery));
    }
    if (entry.isChecklistEntry) {
        out += ",\"check\":true";
    }
    out += '}';
}

} // namespace

// Writes the entries selected by positions, in that order, reading them in place instead of
// copying them into a ListFile. Every position must be valid for entries.
std::string encodeListFile(const Uuid& listId, std::int64_t revision, const Uuid& token,
                           const std::vector<ScanEntry>& entries, const std::vector<std::size_t>& positions) {
    std::string out;
    // A rough size estimate that saves regrowing the string: 10 entries reserve 2060 bytes. Longer
    // content still fits, as the string grows when needed.
    out.reserve(160 + positions.size() * 190);
    out += "{\"schemaVersion\":";
    appendInteger(out, storeSchemaVersion);
    out += ",\"listId\":";
    appendUuid(out, listId);
    out += ",\"revision\":";
    appendInteger(out, revision);
    out += ",\"token\":";
    appendUuid(out, token);
    out += ",\"entries\":[";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendEntry(out, entries[positions[i]]);
    }
    out += "]}";
    return out;
}

// Produces compact text on a single line, since line breaks inside strings are escaped, and writes
// each slash as "\/".
std::string encodeStoreJson(const ordered_json& json) {
    // Ill-formed UTF-8 from outside becomes U+FFFD instead of failing every save.
    std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Outside strings compact JSON has no "/", so every one is inside a string.
    std::size_t slashes = std::count(text.begin(), text.end(), '/');
    // Text without slashes is returned as it is, which saves a second pass and a copy.
    if (slashes == 0) {
        return text;
    }
    std::string escaped;
    escaped.reserve(text.size() + slashes);
    for (char c : text) {
        // "a/b" becomes "a\/b", which any JSON parser reads as the same string.
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Returns the number in an outbox or journal file name: "outbox-12.json" and "journal-12.jsonl"
// both give 12. Other names give nullopt, so unrelated files in the folder can be told apart.
std::optional<std::int64_t> outboxFileName(std::string_view name) {
    std::string_view digits;
    auto between = [&](std::string_view prefix, std::string_view suffix) {
        // The length test keeps the subtraction below from wrapping around on short names.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix)) {
            digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
            return true;
        }
        return false;
    };
    if (!between("outbox-", ".json") && !between("journal-", ".jsonl")) {
        return std::nullopt;
    }
    // from_chars would accept a minus sign, so "outbox--5.json" has to be turned away here, along
    // with names that have no digits.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits is reported as an error, and the name is treated as foreign
    // instead of being cut to a wrong value.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace vantorel
