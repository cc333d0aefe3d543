#pragma once

#include "core/base/FileSystem.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// Bytes a write again cut from a file and could not put back: the file owes them from `from`.
struct CutBack {
    std::uint64_t from = 0;
    std::string bytes;
};

// A month's file as the live writer opened it. Rows written through it are synced through it
// too: a person may move the file away before a save, and the rows it holds stay there, once.
struct CSVWrittenFile {
    // Opened for appending.
    FileSystem::Descriptor descriptor;
    bool created = false;
    dev_t device = 0;
    ino_t inode = 0;
    // The writer found nothing at the file's name, or made a new file there: moved away or
    // deleted, not replaced by an editor's save, even once a new file has the name.
    std::atomic<bool> nameVacated = false;
    // The writer synced its name into its folder after making it.
    std::atomic<bool> nameSynced = false;
    // A sync through it failed once it was moved away: the rows it holds reach the disk only
    // once written again, through it.
    std::atomic<bool> writeAgain = false;
    // Only the save's: what a failed write again cut from it, still owed there.
    std::optional<CutBack> cutBack;
    // The writer found another file at its name: an editor's save replaced it. Unlinked then, it
    // was not deleted by the person, whatever became of the file that replaced it.
    std::atomic<bool> replaced = false;
};

} // namespace vantorel
