#pragma once

#include "app/runtime/Descriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// A private file of text lines that grows by synced appends and is replaced whole when lines
// leave. Anything but a regular file in its place (a FIFO, a folder, a link) is set aside as
// damaged rather than waited on or written through. A file that cannot be read is never
// emptied: it is set aside whole, and read again at the next start. Its owner serialises the
// calls.
class LineFile {
  public:
    // Touches no file.
    explicit LineFile(std::filesystem::path file);
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The lines of copies set aside at earlier starts because they could not be read, that can
    // be read now, oldest first; then the file's own. Lines come without their line ends, empty
    // ones left out; a last line without its line end was cut short by a kill and is dropped.
    // A file that cannot be read is set aside under a name the next read tries again (logged);
    // when it cannot be moved either, it stays as it is and is never rewritten.
    std::vector<std::string> read();
    // The lines read hold set-aside copies: the next rewrite holds their lines and lets them go.
    bool foldsCopies() const { return !folded_.empty(); }
    // Appends whole lines, each with its line end, and syncs them. Throws PosixError; the file
    // is then cut back to what it held.
    void append(std::string_view lines);
    // Replaces the file with these lines, synced; an emptied file is kept, truncated. Throws
    // PosixError, also for a file that could not be read.
    void rewrite(std::string_view lines);

  private:
    void openForAppending(bool create);
    // True when nothing stands at the file's name any more.
    bool setAside(const char* why);
    void setAsideUnread(int error);
    void empty();
    void letCopiesGo();

    const std::filesystem::path file_;
    // Open from the first append until a replacement.
    std::optional<Descriptor> appending_;
    // Copies whose lines the last read returned.
    std::vector<std::filesystem::path> folded_;
    // The errno of a read that failed, when the file could not be set aside either.
    int unread_ = 0;
    // The file may end inside a line (cut short by a kill, or by an append not cut back): the
    // next append starts on a line of its own.
    bool lineEndOwed_ = false;
};

} // namespace vantorel
