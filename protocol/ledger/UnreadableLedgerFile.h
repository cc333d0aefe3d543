#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vantorel {

// A file of the ledger that is there but cannot be read. The start fails on it and leaves it as
// it is, so the person told of it can mend it: the error names the file and what is wrong.
class UnreadableLedgerFile : public std::system_error {
  public:
    // `number` is the errno; `regularFile` false when something other than a file stands there.
    UnreadableLedgerFile(int number, std::filesystem::path file, bool regularFile, const std::string& what)
        : std::system_error(number, std::generic_category(), what), file_(std::move(file)),
          regularFile_(regularFile) {}

    const std::filesystem::path& file() const { return file_; }
    bool regularFile() const { return regularFile_; }

  private:
    std::filesystem::path file_;
    bool regularFile_;
};

} // namespace vantorel
