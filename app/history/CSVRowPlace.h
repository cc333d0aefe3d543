#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantorel {

// Where a log entry's CSV row goes and its bytes as rendered when the entry was journaled. A
// start compares these bytes at this place: neither an equal row nor a time zone changed since
// can make it take one entry's row for another's.
struct CSVRowPlace {
    std::filesystem::path file;
    std::uint64_t offset = 0;
    // With its line end.
    std::string text;

    friend bool operator==(const CSVRowPlace&, const CSVRowPlace&) = default;
};

} // namespace vantorel
