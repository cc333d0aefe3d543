#pragma once

#include "app/history/CSVRowCheck.h"
#include "app/history/CSVWriteResult.h"
#include "app/history/CSVWrittenFile.h"
#include "app/history/OwedRow.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/FileSystem.h"
#include "core/base/Log.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

// What the CSV log's live writer and the repair of its rows share: where a row goes after the
// end of a month's file, and how a failure is told.
namespace vantorel::monthfiles {

const Logger& logger();
// "Permission denied (code 13)".
std::string described(int error);
// "could not append to the CSV log: …", as every failed append says it.
void failed(const std::string& description, long code);
// Syncs `folder`, so that the names of files made in it survive a power cut; a failure is logged
// and false.
bool syncFolder(FileSystem& fileSystem, const std::filesystem::path& folder);

// Runs `write`; a failure is logged and returned.
template <typename Write> CSVWriteResult guarded(Write&& write) {
    try {
        write();
        return CSVWriteResult::written;
    } catch (const SecureFile::UnsafeFileError& unsafe) {
        switch (unsafe.kind()) {
        case SecureFile::UnsafeFileError::Kind::notOwned:
            logger().error("refused to append to the CSV log: the file belongs to another user");
            break;
        case SecureFile::UnsafeFileError::Kind::symbolicLink:
            logger().error("refused to append to the CSV log: the file is a symbolic link");
            break;
        case SecureFile::UnsafeFileError::Kind::notRegularFile:
            logger().error("refused to append to the CSV log: the file is not a regular file");
            break;
        }
        return CSVWriteResult::refusedUnsafeFile;
    } catch (const PosixError& error) {
        failed(error.code().message(), error.number());
    } catch (const std::exception& error) {
        failed(error.what(), EIO);
    }
    return CSVWriteResult::failed;
}

// Writes what `fd`, opened for appending, holds from `from` on again where it stands: after a
// failed sync those bytes may reach the disk only once written again. When that write fails,
// the file ends short of them: `owed` keeps them, and the next call writes them, not what the
// file holds then. 0, or the errno.
int writeAgainFrom(FileSystem& fileSystem, int fd, std::uint64_t from, std::optional<CutBack>& owed);
// Up to the check's window of bytes before `size`; none when the file cannot be read (one
// opened for appending only).
std::optional<std::string> tailOf(FileSystem& fileSystem, int fd, std::uint64_t size);
// The byte before a file's end, or a line end for an empty file or one that cannot be read.
char lastByte(const std::optional<std::string>& tail);
// The check of a row placed after `prefix`, itself placed where `tail` ends at `size`.
CSVRowCheck checkAfter(std::uint64_t size, const std::optional<std::string>& tail, std::string_view prefix);
// What goes before a row appended at `size`: the header in an empty file, a line end after a
// torn last line so that the row keeps a line of its own.
std::string prefixAt(std::uint64_t size, char last);

std::filesystem::path normalFolder(const std::filesystem::path& folder);
// "the scan from Anna's phone at 2026-03-14T09:20:00Z", as its row shows it; never its code,
// which may be private and the system log is kept and read more widely than the CSV log.
std::string scanOf(std::string_view text);
// Where the row's place could not be trusted: written at the end of its month's file.
OwedRow unplaced(OwedRow owed, const std::filesystem::path& file, bool lookFirst = false);

// Bytes written at `offset` where the file holds `found` there (the same bytes, for a row
// written again over itself; NULs a power cut left, for a row or header that never landed).
struct Overwrite {
    std::uint64_t offset = 0;
    std::string_view found;
    std::string_view bytes;
};
// Bytes a file must still hold at `offset` once synced.
struct Held {
    std::uint64_t offset = 0;
    std::string_view bytes;
};
// Why the rows of a file are not known to be on disk.
struct NotSynced {
    // Names the file and the cause.
    std::string description;
    // A sync of the file failed, or a write over rows in it: what it holds may be in memory
    // alone. Else its bytes are on disk, but maybe not its name.
    bool syncFailed = false;
    // Another file at the name, or the rows changed: a person's editor saved it. Not an error.
    bool replaced = false;
};
// The files whose names were last synced into their folders. A folder needs a sync only when
// the file at a name is not the one whose entry was synced: a new file, or one an editor put in
// its place. Not thread-safe: each owner syncs from one queue.
class SyncedNames {
  public:
    bool holds(const std::filesystem::path& file, const struct stat& info) const;
    void note(const std::filesystem::path& file, const struct stat& info);
    void note(const std::filesystem::path& file, dev_t device, ino_t inode);

  private:
    std::map<std::filesystem::path, std::pair<dev_t, ino_t>> synced_;
};
// Syncs `file`, after writing each of `overwrites` where the file still holds what it found,
// then its folder when `names` does not hold the file: the name of a new month's file, or of
// one an editor put in its place, must survive a power cut as much as the rows in it. Each of
// `held` must be where it was written once the sync is done, and the name still the synced
// file's, or the sync kept nothing of it. A file gone (nothing of it to keep) needs no sync
// unless something was to be written; rows written through `written` are synced through it
// wherever the file went.
std::optional<NotSynced> syncFile(FileSystem& fileSystem, const std::filesystem::path& file,
                                  std::span<const Overwrite> overwrites = {}, std::span<const Held> held = {},
                                  SyncedNames* names = nullptr, const CSVWrittenFile* written = nullptr);

} // namespace vantorel::monthfiles
