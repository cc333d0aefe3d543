#pragma once

#include "app/runtime/Descriptor.h"
#include "core/base/FileSystem.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

// Stateless file operations that keep the app's data private to the user and never leave a
// half-written file behind. System-call failures throw PosixError (errno, EIO when unknown).
// Nothing here locks: each file has one owning writer. The file system is the live one unless a
// caller (a test on a simulated disk) names another.
namespace vantorel::SecureFile {

inline constexpr mode_t folderMode = 0700;
inline constexpr mode_t fileMode = 0600;

// The append target is something we must not write into.
class UnsafeFileError : public std::exception {
  public:
    enum class Kind {
        symbolicLink,   // the last path component is a symbolic link
        notOwned,       // the file belongs to another user
        notRegularFile, // a FIFO, device node, socket or folder
    };

    explicit UnsafeFileError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;

  private:
    Kind kind_;
};

// $XDG_DATA_HOME/dev.uzuvazi.vidurido.mac (XDG_DATA_HOME defaulting to ~/.local/share).
// Computed only; nothing is created.
std::filesystem::path appSupportDirectory();
// The CSV log's folder when the user chose none: "Logs" in the support folder.
std::filesystem::path defaultCSVDirectory();

// Creates the folder and missing parents with 0700, then forces the folder itself to 0700.
void createPrivateDirectory(const std::filesystem::path& folder,
                            FileSystem& fileSystem = *FileSystem::live());
// Creates the folder (and missing parents) with 0700 unless something stands there already.
void ensureDirectory(const std::filesystem::path& folder, FileSystem& fileSystem = *FileSystem::live());
// createPrivateDirectory for the default CSV folder, ensureDirectory for a folder the user chose.
void ensureSubfolder(const std::filesystem::path& folder, FileSystem& fileSystem = *FileSystem::live());

// Writes every byte, retrying EINTR and continuing after short writes.
void writeAll(std::string_view bytes, int fd, FileSystem& fileSystem = *FileSystem::live());

// Appends `bytes` (after `header` when this call creates the file) in one write sequence and
// fsyncs. Returns whether this call created the file. A failed append leaves the file as it
// was: cut back to its old length, or removed when this call had created it.
bool appendPrivately(std::string_view bytes, const std::filesystem::path& file,
                     std::optional<std::string_view> header = std::nullopt,
                     FileSystem& fileSystem = *FileSystem::live());

// A file opened as appendPrivately opens it (made 0600 when missing; a link, a special file
// or another user's file refused), for a writer that must know where its bytes will start.
// Opened for reading too, unless the file's mode forbids it. The descriptor belongs to the file
// system it was opened on, and appendTo writes through that.
struct AppendTarget {
    Descriptor descriptor;
    bool created = false;
    // The file's length when opened: where the next append starts.
    off_t size = 0;
};
AppendTarget openForAppending(const std::filesystem::path& file,
                              FileSystem& fileSystem = *FileSystem::live());
// Appends `bytes` in one write sequence, fsynced when `sync`. A failed write or sync cuts the
// file back to `target.size`.
void appendTo(const AppendTarget& target, std::string_view bytes, bool sync);

// Writes a hidden 0600 temporary file beside `file`, syncs it, renames it over `file` and
// syncs the folder. On failure the old file is untouched and no temporary file is left.
void replaceAtomically(std::string_view bytes, const std::filesystem::path& file,
                       FileSystem& fileSystem = *FileSystem::live());

// Removes the temporary files replaceAtomically leaves beside `file` when the process is
// killed in the middle; returns how many. Call it before anything writes `file`.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& file,
                                      FileSystem& fileSystem = *FileSystem::live());

// Renames a damaged file to its name + ".corrupt-" + whole seconds since 1970 (then "-1",
// "-2", ... when that name is taken), never replacing anything. None when the move failed.
// `why` names a thing moved aside for another reason in place of "corrupt" (e.g. "link").
std::optional<std::filesystem::path> moveCorruptFileAside(const std::filesystem::path& file,
                                                          std::chrono::system_clock::time_point now,
                                                          std::string_view why = "corrupt",
                                                          FileSystem& fileSystem = *FileSystem::live());

} // namespace vantorel::SecureFile
