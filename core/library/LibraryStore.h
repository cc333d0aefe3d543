#pragma once

#include "core/base/FileSystem.h"
#include "core/base/Log.h"
#include "core/library/DurableFiles.h"
#include "core/library/OutboxFingerprint.h"
#include "core/library/ScanLibrary.h"
#include "core/library/StoreRecords.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantorel {

// A list file as last read or written.
struct StoredListFile {
    std::int64_t revision = 0;
    Uuid token;
    std::int64_t bytes = 0;
};

// What the store believes is on disk.
struct DiskState {
    std::optional<std::int64_t> generation;
    std::vector<ScanList> lists;
    std::int64_t nextSeq = 0;
    std::unordered_map<Uuid, StoredListFile> files;
    OutboxFingerprints outbox;
    std::int64_t outboxBytes = 0;
    std::int64_t journalBytes = 0;
    // Lists whose file lacks delivery states that the journal carries.
    std::unordered_set<Uuid> staleDeliveries;
    bool needsCompaction = true;

    void recordOutboxChanges(const OutboxDiff& changes);
};

// Why the store files could not be used; saving stays blocked with it until the next load.
class StoreLoadError : public std::runtime_error {
  public:
    enum class Kind { unreadable, invalidIndex, moveAsideFailed };

    StoreLoadError(Kind kind, std::string what, bool newerSchema = false, int code = 0)
        : std::runtime_error(std::move(what)), kind_(kind), newerSchema_(newerSchema), code_(code) {}

    Kind kind() const { return kind_; }
    bool newerSchema() const { return newerSchema_; }
    // The errno of an unreadable file.
    int code() const { return code_; }

  private:
    Kind kind_;
    bool newerSchema_;
    int code_;
};

// The bounds of the journal's byte limit.
struct JournalBudget {
    std::int64_t lower = 1048576;
    std::int64_t upper = 8388608;
};

// Keeps one library in a folder of JSON files: "index.json", a file per list, an outbox
// snapshot per generation and an append-only journal of outbox changes since it. A load never
// fails towards its caller; a failed save makes the next one write a whole new generation.
// One lock serialises loads and saves; no thread is started.
class LibraryStore {
  public:
    explicit LibraryStore(std::string directory, JournalBudget journalBudget = {},
                          std::shared_ptr<FileSystem> fileSystem = FileSystem::live(),
                          LibraryEnvironment environment = {});

    ScanLibrary load(std::string_view defaultListName);
    // Throws the blocking error of a failed load, or the std::system_error of a file step.
    void save(const ScanLibrary& library);

    const std::string& directory() const { return directory_; }
    DiskState disk() const;
    bool isSavingBlocked() const;

  private:
    struct ListRead {
        std::vector<ScanEntry> entries;
        Uuid token;
        std::int64_t bytes = 0;
    };
    struct OutboxRead {
        std::vector<OutboxItem> items;
        std::int64_t bytes = 0;
    };

    std::string path(std::string_view name) const;
    std::string listPath(const Uuid& listId) const;
    std::string outboxPath(std::int64_t generation) const;
    std::string journalPath(std::int64_t generation) const;

    std::optional<ScanLibrary> readFiles();
    std::optional<ListRead> readListFile(const ScanList& list);
    std::optional<OutboxRead> readOutbox(std::int64_t generation);
    bool moveLibraryAside();
    void removeStrayFiles(const std::unordered_set<Uuid>& keeping, std::int64_t generation);
    std::int64_t highestGenerationOnDisk();

    bool appendJournal(const ScanLibrary& library, const OutboxDiff& changes);
    std::int64_t journalLimit(const std::unordered_set<Uuid>& listIds) const;
    void compact(const ScanLibrary& library, const OutboxDiff& changes);
    bool isCurrent(const ScanList& list);
    void writeListFile(const ScanList& list, const ScanLibrary& library);
    void writeIndex(std::int64_t generation, const ScanLibrary& library);
    void pruneListFiles(const ScanLibrary& library);

    std::string directory_;
    JournalBudget journalBudget_;
    LibraryEnvironment environment_;
    DurableFiles files_;
    Logger logger_;
    mutable std::mutex lock_;
    DiskState disk_;
    std::exception_ptr blockingError_;
};

} // namespace vantorel
