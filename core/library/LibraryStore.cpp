/*
 * Loads a library from an index, one file per list, an outbox snapshot and a journal, and saves it
 * back. Loading replays the journal over the snapshot and the list entries. Saving compares the
 * library with `disk_`, the record of what the files hold, and either appends one journal batch or
 * compacts into a new generation. Both hold `lock_` throughout, since they read and change that
 * record. The index is the entry point: it is replaced after the files it names are written, and
 * files it no longer names are deleted after that.
 */
#include "core/library/LibraryStore.h"

#include "core/library/JournalDecoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace vantorel {
namespace {

constexpr std::string_view indexName = "index.json";
constexpr std::string_view listsName = "lists";

std::optional<nlohmann::json> parse(const std::string& bytes) {
    nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

// A record, or none when the bytes do not decode as one.
template <typename Record> std::optional<Record> decodeRecord(const std::string& bytes) {
    std::optional<nlohmann::json> json = parse(bytes);
    if (!json) {
        return std::nullopt;
    }
    // Well-formed JSON can still have the wrong shape for the record, and that counts as
    // undecodable too.
    try {
        return json->get<Record>();
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The file system reports failure as a negative errno, so the sign is turned before the error
// carries it.
[[noreturn]] void unreadable(int error, const std::string& path) {
    throw StoreLoadError(StoreLoadError::Kind::unreadable, "Cannot read " + path, false, -error);
}

bool isGenerationFileName(std::string_view name) {
    return outboxFileName(name).has_value();
}

// Both ends must match, so other hidden files and visible ".tmp" files are left alone by the
// cleanup.
bool isTemporary(std::string_view name) {
    return name.starts_with('.') && name.ends_with(".tmp");
}

bool sameLists(const std::vector<ScanList>& a, const std::vector<ScanList>& b) {
    return a == b;
}

} // namespace

// Brings the fingerprints in line with a batch that is already in the journal. Called before the
// append succeeded, it would hide those changes from the next diff and they would never be
// written.
void DiskState::recordOutboxChanges(const OutboxDiff& changes) {
    for (const auto* items : {&changes.added, &changes.changed}) {
        for (const OutboxItem& item : *items) {
            outbox.insert_or_assign(item.id, OutboxFingerprint::of(item));
        }
    }
    for (const Uuid& id : changes.dropped) {
        outbox.erase(id);
    }
}

// `files_` takes `newId` from the member because the parameter has been moved from, so
// `environment_` must be declared before `files_`.
LibraryStore::LibraryStore(std::string directory, JournalBudget journalBudget,
                           std::shared_ptr<FileSystem> fileSystem, LibraryEnvironment environment)
    : directory_(std::move(directory)), journalBudget_(journalBudget), environment_(std::move(environment)),
      files_(std::move(fileSystem), environment_.newId), logger_("dev.uzuvazi.vidurido", "LibraryStore") {}

DiskState LibraryStore::disk() const {
    std::lock_guard guard(lock_);
    return disk_;
}

bool LibraryStore::isSavingBlocked() const {
    std::lock_guard guard(lock_);
    return blockingError_ != nullptr;
}

std::string LibraryStore::path(std::string_view name) const {
    return directory_ + "/" + std::string(name);
}
// The UUID text in the name is parsed back by `removeStrayFiles` to tell which list a file belongs
// to.
std::string LibraryStore::listPath(const Uuid& listId) const {
    return directory_ + "/" + std::string(listsName) + "/" + listId.description() + ".json";
}
std::string LibraryStore::outboxPath(std::int64_t generation) const {
    return path("outbox-" + std::to_string(generation) + ".json");
}
std::string LibraryStore::journalPath(std::int64_t generation) const {
    return path("journal-" + std::to_string(generation) + ".jsonl");
}

// Loading

ScanLibrary LibraryStore::load(std::string_view defaultListName) {
    std::lock_guard guard(lock_);
    // Each load starts from nothing, which also lifts a block left by an earlier load.
    disk_ = DiskState{};
    blockingError_ = nullptr;
    auto fresh = [&] { return ScanLibrary(defaultListName, environment_.now(), environment_); };
    try {
        std::optional<ScanLibrary> read = readFiles();
        ScanLibrary library = read ? std::move(*read) : fresh();
        library.environment = environment_;
        library.ensureActiveList(defaultListName, environment_.now());
        return library;
    } catch (const StoreLoadError& error) {
        // An unusable index is renamed out of the way with the rest of the library, after which
        // the fresh library may be saved. If anything stays behind, saving is blocked so that it
        // is not overwritten.
        if (error.kind() == StoreLoadError::Kind::invalidIndex) {
            logger_.error(std::string("Library index unusable (newer schema: ") +
                          (error.newerSchema() ? "1" : "0") + "); moving the library aside");
            if (!moveLibraryAside()) {
                blockingError_ = std::make_exception_ptr(StoreLoadError(
                    StoreLoadError::Kind::moveAsideFailed, "The library could not be moved aside"));
            }
        } else {
            // The files stay where they are, perhaps only unreadable for the moment. Blocking
            // saves keeps the fresh library returned below from replacing them.
            logger_.error("Library files could not be read or moved; saving is disabled until the next load");
            blockingError_ = std::current_exception();
        }
    } catch (...) {
        logger_.error("Library files could not be read or moved; saving is disabled until the next load");
        blockingError_ = std::current_exception();
    }
    // The fresh library shares nothing with the files, so the next save must not compare itself
    // with a state that was read before the failure.
    disk_ = DiskState{};
    return fresh();
}

// Gives none only when there is no index, which means a new library. Other failures throw, and
// `disk_` is set near the end, so an error on the way leaves no half-read state there.
std::optional<ScanLibrary> LibraryStore::readFiles() {
    std::string bytes;
    if (int error = files_.fileSystem().readFile(path(indexName), bytes); error < 0) {
        if (isMissing(error)) {
            return std::nullopt;
        }
        unreadable(error, path(indexName));
    }
    // The schema number is read before the full decode, so a newer index is reported as newer even
    // when its records no longer decode here.
    std::optional<nlohmann::json> probe = parse(bytes);
    std::optional<std::int64_t> schema;
    if (probe && probe->is_object()) {
        auto found = probe->find("schemaVersion");
        if (found != probe->end()) {
            schema = jsonInt64(*found);
        }
    }
    if (!schema) {
        throw StoreLoadError(StoreLoadError::Kind::invalidIndex, "Library index unusable", false);
    }
    if (*schema > storeSchemaVersion) {
        throw StoreLoadError(StoreLoadError::Kind::invalidIndex, "Library index of a newer schema", true);
    }
    std::optional<IndexFile> index;
    try {
        // A decoding failure leaves `index` empty, and the check below turns it into the same
        // error as a missing schema number.
        index = probe->get<IndexFile>();
    } catch (const DecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    if (!index) {
        throw StoreLoadError(StoreLoadError::Kind::invalidIndex, "Library index unusable", false);
    }

    DiskState state;
    state.generation = index->generation;
    state.lists = index->lists;
    state.needsCompaction = false;

    ScanLibrary library(environment_);
    std::unordered_map<Uuid, Uuid> listOfToken;
    std::unordered_set<Uuid> read;
    for (const ScanList& list : index->lists) {
        // A list named twice is read once, so its entries never double.
        if (!read.insert(list.id).second) {
            continue;
        }
        std::optional<ListRead> file = readListFile(list);
        if (!file) {
            continue;
        }
        for (ScanEntry& entry : file->entries) {
            // The file an entry was read from decides its list, whatever the entry held before.
            entry.listId = list.id;
            library.entries.push_back(std::move(entry));
        }
        // Keeps the revision from the index, which the loaded list carries as well, so an
        // unchanged list counts as current at the next save.
        state.files.insert_or_assign(list.id, StoredListFile{list.revision, file->token, file->bytes});
        // Journal deliveries name the token of a list file, not the list. Each rewrite gives the
        // file a new token, so notes made for earlier contents find no match here and cannot
        // overwrite newer ones.
        listOfToken.insert_or_assign(file->token, list.id);
    }

    std::unordered_map<Uuid, OutboxItem> outbox;
    // A lost snapshot does not stop the load: the journal is replayed over an empty outbox, and
    // the next save compacts to write a complete one.
    if (std::optional<OutboxRead> snapshot = readOutbox(index->generation)) {
        outbox.reserve(snapshot->items.size());
        for (OutboxItem& item : snapshot->items) {
            outbox.insert_or_assign(item.id, std::move(item));
        }
        state.outboxBytes = snapshot->bytes;
    } else {
        state.needsCompaction = true;
    }

    std::int64_t nextSeq = index->nextSeq;
    std::unordered_map<Uuid, std::pair<Uuid, std::optional<Delivery>>> deliveries;
    std::string journalBytes;
    bool intact = true;
    if (int error = files_.fileSystem().readFile(journalPath(index->generation), journalBytes); error < 0) {
        if (!isMissing(error)) {
            unreadable(error, journalPath(index->generation));
        }
    } else {
        DecodedJournal journal = decodeJournal(journalBytes);
        for (JournalBatch& batch : journal.records) {
            // Takes the highest number seen, so a sequence number already handed out is not used
            // again. With 40 in the index and batches at 42 and 45, the result is 45.
            nextSeq = std::max(nextSeq, batch.nextSeq);
            for (OutboxItem& item : batch.added) {
                outbox.insert_or_assign(item.id, std::move(item));
            }
            for (const ItemUpdate& update : batch.updated) {
                // An update for an item that is not held is skipped, since it carries only the
                // changing fields and cannot rebuild the item.
                if (auto found = outbox.find(update.id); found != outbox.end()) {
                    found->second.state = update.state;
                    found->second.reason = update.reason;
                    found->second.detail = update.detail;
                    found->second.updatedAt = update.updatedAt;
                }
            }
            for (const Uuid& id : batch.dropped) {
                outbox.erase(id);
            }
            for (DeliveryRecord& record : batch.deliveries) {
                if (auto list = listOfToken.find(record.file); list != listOfToken.end()) {
                    // Batches are replayed in file order, so the last delivery noted for an entry
                    // wins.
                    deliveries.insert_or_assign(record.entry,
                                                std::pair{list->second, std::move(record.delivery)});
                }
            }
        }
        state.journalBytes = static_cast<std::int64_t>(journal.goodLength);
        intact = journal.clean;
    }
    // Decoding stops at a damaged line, so a batch appended behind it would never be read.
    // Compaction moves on to a new generation with its own journal.
    if (!intact) {
        logger_.error("The library journal ends in a damaged line; it is ignored and the next save compacts");
        state.needsCompaction = true;
    }

    for (ScanEntry& entry : library.entries) {
        auto note = deliveries.find(entry.id);
        // The note applies only while the entry still sits in the list whose file the note named.
        if (note != deliveries.end() && note->second.first == entry.listId) {
            entry.lastDelivery = note->second.second;
            // This delivery stands in the journal but not in the list file. The mark makes
            // compaction rewrite the file before the journal is deleted.
            state.staleDeliveries.insert(entry.listId);
        }
    }

    library.outbox.reserve(outbox.size());
    for (auto& [id, item] : outbox) {
        library.outbox.push_back(std::move(item));
    }
    // The map hands out items in no fixed order; sorting by `seq` restores the outbox order.
    std::stable_sort(library.outbox.begin(), library.outbox.end(),
                     [](const OutboxItem& a, const OutboxItem& b) { return a.seq < b.seq; });
    // Taken before `repairAfterLoad`, so it describes the files, and an outbox change made by the
    // repair shows up in the next save's diff.
    state.outbox = outboxFingerprints(library.outbox);
    state.nextSeq = nextSeq;

    std::unordered_set<Uuid> keeping;
    for (const ScanList& list : index->lists) {
        keeping.insert(list.id);
    }
    // Runs only after every file has been read, so a load that throws deletes nothing.
    removeStrayFiles(keeping, index->generation);
    disk_ = std::move(state);

    library.schemaVersion = index->schemaVersion;
    library.lists = std::move(index->lists);
    library.nextSeq = nextSeq;
    library.repairAfterLoad();
    library.rebuildIndex();
    return library;
}

// None means the list loads empty. It then has no record in `disk_.files`, so the next save writes
// its file anew.
std::optional<LibraryStore::ListRead> LibraryStore::readListFile(const ScanList& list) {
    const std::string file = listPath(list.id);
    std::string bytes;
    if (int error = files_.fileSystem().readFile(file, bytes); error < 0) {
        if (isMissing(error)) {
            logger_.error("A list file is missing; the list loads empty");
            return std::nullopt;
        }
        unreadable(error, file);
    }
    std::optional<ListFile> decoded = decodeRecord<ListFile>(bytes);
    // The list id inside must match the file's name, so contents that belong to another list are
    // refused.
    if (!decoded || decoded->listId != list.id || decoded->schemaVersion > storeSchemaVersion) {
        logger_.error("A list file is unusable; moving it aside, the list loads empty");
        // The next save would write to this same path. If the damaged file cannot be moved, the
        // error ends the load and blocks saving, so its bytes are kept.
        if (!files_.moveAside(file, environment_.now())) {
            throw StoreLoadError(StoreLoadError::Kind::moveAsideFailed, "Cannot move " + file + " aside");
        }
        return std::nullopt;
    }
    return ListRead{std::move(decoded->entries), decoded->token, static_cast<std::int64_t>(bytes.size())};
}

std::optional<LibraryStore::OutboxRead> LibraryStore::readOutbox(std::int64_t generation) {
    const std::string file = outboxPath(generation);
    std::string bytes;
    if (int error = files_.fileSystem().readFile(file, bytes); error < 0) {
        if (isMissing(error)) {
            logger_.error("The outbox snapshot is missing");
            return std::nullopt;
        }
        unreadable(error, file);
    }
    std::optional<OutboxFile> decoded = decodeRecord<OutboxFile>(bytes);
    // The generation inside must match the name, so a snapshot of another generation is not
    // combined with this one's journal.
    if (!decoded || decoded->generation != generation || decoded->schemaVersion > storeSchemaVersion) {
        logger_.error("The outbox snapshot is unusable; moving it aside");
        if (!files_.moveAside(file, environment_.now())) {
            throw StoreLoadError(StoreLoadError::Kind::moveAsideFailed, "Cannot move " + file + " aside");
        }
        return std::nullopt;
    }
    // A sound snapshot of an empty outbox is not a missing one.
    return OutboxRead{std::move(decoded->items), static_cast<std::int64_t>(bytes.size())};
}

bool LibraryStore::moveLibraryAside() {
    // One time for all the moves, so the files of one library carry the same seconds in their new
    // names.
    const double now = environment_.now();
    // The index goes first: when it cannot be moved, nothing else is touched and the old library
    // stays complete in place.
    if (!files_.moveAside(path(indexName), now)) {
        return false;
    }
    bool moved = true;
    if (files_.fileSystem().exists(path(listsName)) && !files_.moveAside(path(listsName), now)) {
        moved = false;
    }
    std::vector<std::string> names;
    files_.fileSystem().list(directory_, names);
    for (const std::string& name : names) {
        if (isGenerationFileName(name) && !files_.moveAside(path(name), now)) {
            moved = false;
        }
    }
    return moved;
}

// Deletes snapshots of other generations, leftover temporary files and files of lists the index
// does not name. Results of the deletions are ignored, as a file that stays is met again by the
// next load.
void LibraryStore::removeStrayFiles(const std::unordered_set<Uuid>& keeping, std::int64_t generation) {
    FileSystem& fileSystem = files_.fileSystem();
    std::vector<std::string> names;
    if (fileSystem.list(directory_, names) == 0) {
        for (const std::string& name : names) {
            std::optional<std::int64_t> of = name.starts_with('.') ? std::nullopt : outboxFileName(name);
            if ((of && *of != generation) || isTemporary(name)) {
                fileSystem.unlink(path(name));
            }
        }
    }
    const std::string lists = path(listsName);
    if (fileSystem.list(lists, names) == 0) {
        for (const std::string& name : names) {
            bool stale = false;
            if (!name.starts_with('.') && name.ends_with(".json")) {
                // Cuts the 5 characters of ".json" and deletes only names that leave a UUID. Files
                // moved aside end in ".corrupt-<seconds>" instead and are kept.
                std::optional<Uuid> id = Uuid::parse(std::string_view(name).substr(0, name.size() - 5));
                stale = id && !keeping.contains(*id);
            }
            if (stale || isTemporary(name)) {
                fileSystem.unlink(lists + "/" + name);
            }
        }
    }
}

// Used when no generation was loaded, so that a new one does not reuse a number still on disk.
// Gives 0 when none is found or the folder cannot be listed.
std::int64_t LibraryStore::highestGenerationOnDisk() {
    std::vector<std::string> names;
    std::int64_t highest = 0;
    if (files_.fileSystem().list(directory_, names) == 0) {
        for (const std::string& name : names) {
            highest = std::max(highest, outboxFileName(name).value_or(0));
        }
    }
    return highest;
}

// Saving

void LibraryStore::save(const ScanLibrary& library) {
    std::lock_guard guard(lock_);
    if (blockingError_) {
        // Repeats the load's own error on each save until another load clears it.
        std::rethrow_exception(blockingError_);
    }
    try {
        files_.createPrivateStoreDirectory(directory_);
        files_.createPrivateStoreDirectory(path(listsName));
        OutboxDiff changes = diffOutbox(library.outbox, disk_.outbox);
        if (!disk_.needsCompaction && appendJournal(library, changes)) {
            return;
        }
        compact(library, changes);
    } catch (...) {
        // A failed step may leave the files ahead of `disk_` or half a line in the journal. The
        // next save therefore compacts instead of appending.
        disk_.needsCompaction = true;
        throw;
    }
}

// The file is also looked up on disk, because a matching revision alone would leave a deleted list
// file missing.
bool LibraryStore::isCurrent(const ScanList& list) {
    auto found = disk_.files.find(list.id);
    return found != disk_.files.end() && found->second.revision == list.revision &&
           files_.fileSystem().exists(listPath(list.id));
}

// A save that appends, in this order, and what a power cut after each step leaves:
// 1. each changed list file is written whole (synced, renamed) and the lists folder synced: the
//    index still names the same lists, and a list file of either version loads with the journal;
// 2. the batch is appended to the journal and synced (with its folder when the journal is new):
//    until then the old outbox state loads, after it the new one;
// 3. when the lists themselves changed, the index is replaced and its folder synced: before
//    that the old list order and names load.
bool LibraryStore::appendJournal(const ScanLibrary& library, const OutboxDiff& changes) {
    // Without a loaded or written generation there is no journal to append to, so the save
    // compacts.
    if (!disk_.generation) {
        return false;
    }
    const std::size_t count = changes.added.size() + changes.changed.size() + changes.dropped.size();
    // A batch may hold as many changes as the outbox had items, and at least 256. With 100 items
    // on disk, 256 changes still append and 257 compact; with 1000 items the bound is 1000.
    if (count > std::max<std::size_t>(disk_.outbox.size(), 256)) {
        return false;
    }

    std::vector<const ScanList*> changedLists;
    std::unordered_set<Uuid> changedIds;
    for (const ScanList& list : library.lists) {
        if (!isCurrent(list)) {
            changedLists.push_back(&list);
            changedIds.insert(list.id);
        }
    }

    // A new or changed outbox item can come with a new last delivery on its entry. That delivery
    // goes into the journal, which spares rewriting the whole list file.
    std::unordered_set<Uuid> touched;
    for (const auto* items : {&changes.added, &changes.changed}) {
        for (const OutboxItem& item : *items) {
            touched.insert(item.entryId);
        }
    }
    std::vector<DeliveryRecord> records;
    std::unordered_set<Uuid> deliveryLists;
    for (const Uuid& entryId : touched) {
        auto position = library.index.entryPosition.find(entryId);
        if (position == library.index.entryPosition.end()) {
            continue;
        }
        const ScanEntry& entry = library.entries[position->second];
        auto file = disk_.files.find(entry.listId);
        // A changed list is written whole below and carries its deliveries itself. A list with no
        // known file has no token that a note could name.
        if (changedIds.contains(entry.listId) || file == disk_.files.end()) {
            continue;
        }
        records.push_back(DeliveryRecord{entry.id, file->second.token, entry.lastDelivery});
        deliveryLists.insert(entry.listId);
    }

    std::optional<std::string> line;
    // A `nextSeq` that moved without an outbox change still needs a batch, or a restart would hand
    // out the same numbers again.
    if (count > 0 || library.nextSeq != disk_.nextSeq) {
        JournalBatch batch;
        batch.nextSeq = library.nextSeq;
        batch.added = changes.added;
        for (const OutboxItem& item : changes.changed) {
            // Only the fields that replay overwrites are written; the rest of the item is already
            // in the snapshot or an earlier batch.
            batch.updated.push_back(
                ItemUpdate{item.id, item.state, item.reason, item.detail, item.updatedAt});
        }
        batch.dropped = changes.dropped;
        batch.deliveries = std::move(records);
        line = encodeStoreJson(batch) + "\n";

        // The stale set as it will be after this save: lists with new notes join it, and lists
        // rewritten in full leave it.
        std::unordered_set<Uuid> stale = disk_.staleDeliveries;
        stale.insert(deliveryLists.begin(), deliveryLists.end());
        for (const Uuid& id : changedIds) {
            stale.erase(id);
        }
        // Checked before anything is written, so turning back here leaves the files untouched for
        // `compact`.
        if (disk_.journalBytes + static_cast<std::int64_t>(line->size()) > journalLimit(stale)) {
            return false;
        }
    }

    for (const ScanList* list : changedLists) {
        writeListFile(*list, library);
    }
    if (!changedLists.empty()) {
        // The new list files must survive a power loss before anything refers to them.
        files_.syncDirectory(path(listsName));
    }
    if (line) {
        // Marked before the append, which may fail with the bytes already in the file. A needless
        // mark costs one extra rewrite, while a missing one could lose a delivery along with the
        // journal.
        disk_.staleDeliveries.insert(deliveryLists.begin(), deliveryLists.end());
        files_.appendDurably(*line, journalPath(*disk_.generation));
        // Reached only when the append succeeded, so `disk_` does not claim changes that may not
        // be on the disk.
        disk_.journalBytes += static_cast<std::int64_t>(line->size());
        disk_.recordOutboxChanges(changes);
        disk_.nextSeq = library.nextSeq;
    }
    // An unchanged set of lists needs no new index, since the journal already carries the later
    // `nextSeq`.
    if (!sameLists(library.lists, disk_.lists)) {
        writeIndex(*disk_.generation, library);
    }
    // Comes after the index, so a file is deleted only once the index has stopped naming its list.
    pruneListFiles(library);
    return true;
}

// Lets the journal grow to about the size of what a compaction would rewrite: the snapshot plus
// the stale list files. With a 300-byte snapshot, one stale file of 250 bytes and a budget of 100
// to 1000, the limit is 550.
std::int64_t LibraryStore::journalLimit(const std::unordered_set<Uuid>& listIds) const {
    std::int64_t limit = disk_.outboxBytes;
    for (const Uuid& id : listIds) {
        if (auto found = disk_.files.find(id); found != disk_.files.end()) {
            limit += found->second.bytes;
        }
    }
    // `std::clamp` needs ordered bounds, so an upper budget below the lower one is raised to it.
    return std::clamp(limit, journalBudget_.lower, std::max(journalBudget_.lower, journalBudget_.upper));
}

// A new generation, in this order, and what a power cut after each step leaves:
// 1. the list files that differ are written whole, each synced before its rename;
// 2. the outbox snapshot of the new generation is written the same way, and a journal of that
//    generation left by an earlier attempt is removed;
// 3. the lists folder, the store's folder and the folder that holds it are synced: everything
//    the new index will name is on the disk, while the old index still names the old generation;
// 4. the index is replaced and its folder synced: from here the new generation loads;
// 5. the old generation's snapshot and journal are removed; a power cut that keeps them leaves
//    stray files the next load removes.
void LibraryStore::compact(const ScanLibrary& library, const OutboxDiff& changes) {
    // With generation 4 in use the new one is 5. A library without one starts above the highest
    // number on disk, or at 1.
    const std::int64_t generation = (disk_.generation ? *disk_.generation : highestGenerationOnDisk()) + 1;

    // These files lack deliveries that only the old journal holds, and that journal is deleted at
    // the end.
    std::unordered_set<Uuid> dirty = disk_.staleDeliveries;
    for (const auto* items : {&changes.added, &changes.changed}) {
        for (const OutboxItem& item : *items) {
            // The new generation starts without journal notes, so the deliveries of the touched
            // entries must go into their list files now.
            if (auto position = library.index.entryPosition.find(item.entryId);
                position != library.index.entryPosition.end()) {
                dirty.insert(library.entries[position->second].listId);
            }
        }
    }
    for (const ScanList& list : library.lists) {
        if (dirty.contains(list.id) || !isCurrent(list)) {
            writeListFile(list, library);
        }
    }

    OutboxFile snapshot{storeSchemaVersion, generation, library.outbox};
    const std::string snapshotBytes = encodeStoreJson(snapshot);
    files_.writeDurably(snapshotBytes, outboxPath(generation));
    // A leftover journal would be replayed over the new snapshot at the next load, so failing to
    // remove it stops the save before the index changes.
    if (files_.fileSystem().exists(journalPath(generation))) {
        if (int error = files_.fileSystem().unlink(journalPath(generation)); error < 0) {
            throw std::system_error(-error, std::generic_category(), "unlink " + journalPath(generation));
        }
    }
    // The index must never name files that a power loss could take back. The store's own folder
    // is synced into its parent here too, where an earlier save that made it may have failed.
    files_.syncDirectory(path(listsName));
    files_.syncDirectory(directory_);
    files_.syncDirectory(parentPath(directory_));
    writeIndex(generation, library);

    // `disk_` moves to the new generation only after the index is durable. If an earlier step
    // throws, the old generation is still the recorded one and a retry picks the same new number.
    const std::optional<std::int64_t> old = disk_.generation;
    disk_.generation = generation;
    disk_.outbox = outboxFingerprints(library.outbox);
    disk_.outboxBytes = static_cast<std::int64_t>(snapshotBytes.size());
    disk_.journalBytes = 0;
    disk_.nextSeq = library.nextSeq;
    disk_.staleDeliveries.clear();
    disk_.needsCompaction = false;
    if (old) {
        // The results are ignored because the new generation is already complete without these
        // files.
        files_.fileSystem().unlink(outboxPath(*old));
        files_.fileSystem().unlink(journalPath(*old));
    }
    pruneListFiles(library);
}

// Writes the list's entries at the positions the library index gives, or an empty file for a list
// the index does not know. The fresh token cuts the file off from journal notes made for its
// earlier contents.
void LibraryStore::writeListFile(const ScanList& list, const ScanLibrary& library) {
    static const std::vector<std::size_t> noPositions;
    auto found = library.index.lists.find(list.id);
    const Uuid token = environment_.newId();
    const std::string bytes =
        encodeListFile(list.id, list.revision, token, library.entries,
                       found == library.index.lists.end() ? noPositions : found->second.positions);
    files_.writeDurably(bytes, listPath(list.id));
    // Recorded only after the write succeeded; the file now holds the current deliveries, so its
    // stale mark goes too.
    disk_.files.insert_or_assign(
        list.id, StoredListFile{list.revision, token, static_cast<std::int64_t>(bytes.size())});
    disk_.staleDeliveries.erase(list.id);
}

void LibraryStore::writeIndex(std::int64_t generation, const ScanLibrary& library) {
    IndexFile index{storeSchemaVersion, generation, library.nextSeq, library.lists};
    files_.writeDurably(encodeStoreJson(index), path(indexName));
    // Until the rename is durable, the old generation is still the one a restart reads.
    files_.syncDirectory(directory_);
    // Set after the sync, so a failed write leaves the old lists here and the next save sees the
    // difference again.
    disk_.lists = library.lists;
}

// Deletes the files of lists that left the library, going by the files in `disk_`. A record is
// dropped even if its file stays, and the next load then removes that file as a stray.
void LibraryStore::pruneListFiles(const ScanLibrary& library) {
    std::unordered_set<Uuid> present;
    for (const ScanList& list : library.lists) {
        present.insert(list.id);
    }
    for (auto it = disk_.files.begin(); it != disk_.files.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        files_.fileSystem().unlink(listPath(it->first));
        // `erase` returns the next element, so the loop goes on without using the removed one.
        it = disk_.files.erase(it);
    }
}

} // namespace vantorel
