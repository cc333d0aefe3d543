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
// damaged rather than waited on or written through. Its owner serialises the calls.
class LineFile {
  public:
    // Touches no file.
    explicit LineFile(std::filesystem::path file);
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The file's lines without their line ends, empty ones left out; a last line without its
    // line end was cut short by a kill and is dropped. None when the file is not there or
    // cannot be read (logged).
    std::optional<std::vector<std::string>> read();
    // Appends whole lines, each with its line end, and syncs them. Throws PosixError; the file
    // is then cut back to what it held.
    void append(std::string_view lines);
    // Replaces the file with these lines, synced; an emptied file is kept, truncated. Throws
    // PosixError.
    void rewrite(std::string_view lines);

  private:
    void openForAppending(bool create);
    // True when nothing stands at the file's name any more.
    bool setAside(const char* why);

    const std::filesystem::path file_;
    // Open from the first append until a replacement.
    std::optional<Descriptor> appending_;
};

} // namespace vantorel
