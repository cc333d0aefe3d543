#pragma once

#include "core/base/FileSystem.h"
#include "protocol/ledger/LedgerBook.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/support/Protected.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// A scan ledger that survives restarts. Its folder holds a snapshot of every live decision and
// standing hand-over note, and a journal of the changes since, one JSON object a line; each
// change is in the journal before its call returns, flushed to disk except for a decision that
// settles a hand-over note (the synced note guards that scan), and the snapshot is rewritten at
// start and after every compactionThreshold changes. System-call failures throw std::system_error (errno, or
// EIO when the call left none).
class FileScanLedger final : public ScanLedger {
  public:
    static constexpr std::string_view snapshotName = "ledger-snapshot.jsonl";
    static constexpr std::string_view journalName = "ledger-journal.jsonl";
    static constexpr std::string_view temporarySnapshotName = "ledger-snapshot.jsonl.tmp";
    static constexpr std::int64_t defaultCompactionThreshold = 2048;

    // One line of either file: a record {device, scan, decision}, a removal {device, remove}, or
    // a hand-over note {device, scan, handover: true} and its withdrawal (handover: false). A
    // reader skips a line of a kind it does not know, so files of a newer version still load.
    struct Line {
        std::string device;
        std::optional<Uuid> scan;
        std::optional<ScanDecision> decision;
        std::optional<bool> remove;
        std::optional<bool> handOver = std::nullopt;

        // The JSON object of one line, keys in any order. Nothing when the text is not one JSON
        // object, "device" is missing, or a known key holds a value of the wrong kind; unknown
        // keys are ignored and null reads as absent.
        static std::optional<Line> decode(std::string_view text);
        // Compact JSON with the keys in the order device, scan, decision (or device, remove),
        // followed by a line feed.
        static void appendRecord(std::string& out, std::string_view device, const Uuid& scan,
                                 const ScanDecision& decision);
        static void appendRemoval(std::string& out, std::string_view device);
        // Keys in the order device, scan, handover.
        static void appendHandOver(std::string& out, std::string_view device, const Uuid& scan,
                                   bool standing);

        friend bool operator==(const Line&, const Line&) = default;
    };

    // Creates the folder (0700) when missing, loads snapshot then journal, and compacts. A
    // folder that is a symbolic link or belongs to another user is refused, and a snapshot or
    // journal that is there but cannot be read fails the start, left as it is, with an
    // UnreadableLedgerFile. Throws on failure.
    FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice);
    // A threshold below 1 is 1. The file system is the seam tests use to fail single steps.
    FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice,
                   std::int64_t compactionThreshold,
                   std::shared_ptr<FileSystem> fileSystem = FileSystem::live());
    ~FileScanLedger() override;

    FileScanLedger(const FileScanLedger&) = delete;
    FileScanLedger& operator=(const FileScanLedger&) = delete;

    std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) override;
    // Both keep their change in memory even when they throw; the journal then holds nothing of it.
    void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) override;
    void forget(std::string_view deviceKey) override;
    // The note is on disk before this returns; a failure throws and keeps the note in memory.
    void noteHandOver(std::string_view deviceKey, const Uuid& scanId) override;
    bool handedOver(std::string_view deviceKey, const Uuid& scanId) override;
    void withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) override;
    // One sync at most, none when every decision asked for is durable already.
    void keepDecisions(std::span<const KeptDecision> scans) override;

    struct HandOver {
        std::string deviceKey;
        Uuid scanId;
    };
    // The standing notes: devices in ascending key order, each device's notes oldest first.
    std::vector<HandOver> handOvers();

    const std::filesystem::path& directory() const { return directory_; }
    std::int64_t compactionThreshold() const { return compactionThreshold_; }

  private:
    using Descriptor = FileSystem::Descriptor;

    struct State {
        LedgerBook book;
        Descriptor journal;
        std::int64_t journalRecords = 0; // lines appended since the journal was last emptied
        // Decisions appended without a sync since the journal's last one.
        std::vector<std::pair<std::string, Uuid>> unsynced;
        // A sync of the journal failed: what it was to write may never reach the disk, whatever
        // later syncs do, until a compaction writes it all again.
        bool lostWrites = false;
    };

    Descriptor openFolder() const;
    LedgerBook load(std::int64_t capacityPerDevice) const;
    std::int64_t readLines(std::string_view name, LedgerBook& book) const;
    // A file of the folder as an error names it: the whole path, so a person can find it.
    std::string named(std::string_view name) const;
    Descriptor openFile(std::string_view name, int flags) const;
    void append(State& state, std::string_view line, bool sync = true) const;
    void appendDecision(State& state, std::string_view deviceKey, const Uuid& scanId, std::string_view line,
                        bool sync) const;
    void compactIfDue(State& state) const;
    void compact(State& state) const;

    std::shared_ptr<FileSystem> fileSystem_;
    std::filesystem::path directory_;
    std::int64_t compactionThreshold_;
    Descriptor folder_; // every file is opened relative to the folder checked at start
    Protected<State> state_;
};

} // namespace vantorel
