#pragma once

#include "core/base/FileSystem.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// A private file of text lines that grows by synced appends and is replaced whole when lines
// leave. Anything but a regular file in its place (a FIFO, a folder, a link) is set aside as
// damaged rather than waited on or written through. A file that cannot be read is never
// emptied: its owner sets it aside whole as a copy, to be read again at a later start, or keeps
// it as it is. Its owner serialises the calls.
//
// What a power cut leaves: an append returns once its lines are synced and, when it made the
// file (or its folder), once the file's name is synced into its folder (and the folder's into its
// parent); a replacement returns once the new file and its name are synced (so the append that
// opens it again syncs no folder), an emptying once the file is synced empty. A failed sync throws, and what
// it was to keep is not promised. Copies set aside and read back are removed, synced, only once the file
// holds their lines.
class LineFile {
  public:
    // Touches no file.
    LineFile(std::filesystem::path file, FileSystem& fileSystem);
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Lines come without their line ends, empty ones left out; a last line without its line end
    // was cut short by a kill and is dropped.
    //
    // The file's own lines; none when it cannot be read, its errno in `error`. A file that is not
    // there has none; anything but a regular file is set aside as damaged and has none.
    std::optional<std::vector<std::string>> read(int& error);
    // The marks of the copies set aside at earlier starts because they could not be read, oldest
    // first.
    std::vector<std::string> copies();
    // The lines of the copy with this mark (none there: no lines); none when it cannot be read
    // yet (logged).
    std::optional<std::vector<std::string>> readCopy(const std::string& mark);
    // The copy's lines are among those the next rewrite writes: letCopiesGo removes it after.
    void fold(const std::string& mark);
    bool foldsCopies() const { return !folded_.empty(); }
    // Moves the file to a copy under `mark`, read again at a later start; false when it could not
    // be moved (`error`, when not 0, is why it is set aside). Nothing there moves nothing.
    bool setAsideUnread(const std::string& mark, int error);
    bool hasCopy(const std::string& mark);
    // Adds whole lines, each with its line end, to the end of the copy with this mark, synced;
    // false (logged) when they may not be there, the copy then cut back to what it held.
    bool addToCopy(const std::string& mark, std::string_view lines);
    // What the file holds is not to leave it until the next start (`error` says why): it is never
    // rewritten, only added to, on lines of their own.
    void keepAsItIs(int error);
    // Removes the copies folded, now that the file and its owner's other files hold their lines;
    // false when one may still be there, or come back after a power cut.
    bool letCopiesGo();
    // Appends whole lines, each with its line end, and syncs them. Throws PosixError; the file
    // is then cut back to what it held.
    void append(std::string_view lines);
    // Replaces the file with these lines, synced; an emptied file is kept, truncated. Throws
    // PosixError, also for a file kept as it is.
    void rewrite(std::string_view lines);

  private:
    void openForAppending(bool create);
    // True when nothing stands at the file's name any more.
    bool setAside(const char* why);
    std::filesystem::path copyPath(const std::string& mark) const;
    void empty();
    void syncFolder();
    // The file at the name now is the one whose name was just synced.
    void noteNameSynced();

    const std::filesystem::path file_;
    FileSystem& fileSystem_;
    // Open from the first append until a replacement.
    std::optional<FileSystem::Descriptor> appending_;
    // Copies whose lines the last read returned.
    std::vector<std::filesystem::path> folded_;
    // Why the file is kept as it is; 0 when it is not.
    int unread_ = 0;
    // The file whose name was last synced into the folder: opening it again needs no folder sync.
    std::optional<std::pair<dev_t, ino_t>> nameSynced_;
    // The file may end inside a line (cut short by a kill, or by an append not cut back): the
    // next append starts on a line of its own.
    bool lineEndOwed_ = false;
};

} // namespace vantorel
