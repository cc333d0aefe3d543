#pragma once

#include "app/history/CSVRowCheck.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel {

// Where a log entry's CSV row goes and its bytes as rendered when the entry was journaled. A
// start compares these bytes at this place: neither an equal row nor a time zone changed since
// can make it take one entry's row for another's.
struct CSVRowPlace {
    std::filesystem::path file;
    // Where the row starts. None while it is written nowhere (its file could not be opened, or
    // its write failed and was cut back): it goes at the end of its month's file.
    std::optional<std::uint64_t> offset;
    // With its line end.
    std::string text;
    // What the file held before `offset`; none in an older app's lines.
    std::optional<CSVRowCheck> before;
    // The file failed a sync after the row was written at `offset`: what reads back there may
    // be in memory alone until it is written again and synced.
    bool syncFailed = false;

    friend bool operator==(const CSVRowPlace&, const CSVRowPlace&) = default;
};

} // namespace vantorel
