#pragma once

// The records of the library store's files. The outbox snapshot and the journal use one-letter
// keys and leave out values equal to their defaults, so that journal lines stay small.

#include "core/base/Uuid.h"
#include "core/library/Delivery.h"
#include "core/library/DeliveryState.h"
#include "core/library/OutboxItem.h"
#include "core/library/ScanEntry.h"
#include "core/library/ScanList.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The schema version every store file is written with; newer ones are not read.
inline constexpr std::int64_t storeSchemaVersion = 1;

// A change of the delivery state of an item the snapshot or an earlier line already holds.
struct ItemUpdate {
    Uuid id;
    DeliveryState state = DeliveryState::queued;
    std::optional<std::string> reason;
    std::optional<std::string> detail;
    double updatedAt = 0;

    friend bool operator==(const ItemUpdate&, const ItemUpdate&) = default;
};

// A change of an entry's last delivery. `file` is the token of the entry's list file on disk
// when the record was written.
struct DeliveryRecord {
    Uuid entry;
    Uuid file;
    std::optional<Delivery> delivery;

    friend bool operator==(const DeliveryRecord&, const DeliveryRecord&) = default;
};

// One line of a journal.
struct JournalBatch {
    std::int64_t nextSeq = 0;
    std::vector<OutboxItem> added;
    std::vector<ItemUpdate> updated;
    std::vector<Uuid> dropped;
    std::vector<DeliveryRecord> deliveries;

    friend bool operator==(const JournalBatch&, const JournalBatch&) = default;
};

// "index.json".
struct IndexFile {
    std::int64_t schemaVersion = storeSchemaVersion;
    std::int64_t generation = 0;
    std::int64_t nextSeq = 1;
    std::vector<ScanList> lists;
};

// "lists/<id>.json". A fresh token names each written version of the file.
struct ListFile {
    std::int64_t schemaVersion = storeSchemaVersion;
    Uuid listId;
    std::int64_t revision = 0;
    Uuid token;
    std::vector<ScanEntry> entries;
};

// "outbox-<generation>.json".
struct OutboxFile {
    std::int64_t schemaVersion = storeSchemaVersion;
    std::int64_t generation = 0;
    std::vector<OutboxItem> items;
};

// An outbox item in the one-letter form of snapshots and journal lines.
nlohmann::ordered_json encodeStoredItem(const OutboxItem& item);
OutboxItem decodeStoredItem(const nlohmann::json& json);

void to_json(nlohmann::ordered_json& json, const ItemUpdate& update);
void from_json(const nlohmann::json& json, ItemUpdate& update);
void to_json(nlohmann::ordered_json& json, const DeliveryRecord& record);
void from_json(const nlohmann::json& json, DeliveryRecord& record);
void to_json(nlohmann::ordered_json& json, const JournalBatch& batch);
void from_json(const nlohmann::json& json, JournalBatch& batch);
void to_json(nlohmann::ordered_json& json, const IndexFile& file);
void from_json(const nlohmann::json& json, IndexFile& file);
void to_json(nlohmann::ordered_json& json, const ListFile& file);
void from_json(const nlohmann::json& json, ListFile& file);
void to_json(nlohmann::ordered_json& json, const OutboxFile& file);
void from_json(const nlohmann::json& json, OutboxFile& file);

// The text of a list file straight from the library's entries at `positions`, without
// building a JSON tree: a list file is what a save after one scan rewrites.
std::string encodeListFile(const Uuid& listId, std::int64_t revision, const Uuid& token,
                           const std::vector<ScanEntry>& entries, const std::vector<std::size_t>& positions);

// The compact text of a store file; "/" is written escaped, as the phone's own coder does.
std::string encodeStoreJson(const nlohmann::ordered_json& json);

// The generation of an "outbox-N.json" or "journal-N.jsonl" name, or none.
std::optional<std::int64_t> outboxFileName(std::string_view name);

} // namespace vantorel
