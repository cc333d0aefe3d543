#pragma once

#include "app/history/LogEntry.h"
#include "core/base/TimeZone.h"
#include "core/csv/CSV.h"

#include <string>

namespace vantorel {

// How the CSV log writes its rows: the writer and the start's repair must render them alike, or
// a row would not be known again in its file.
class CSVRowFormat {
  public:
    CSVRowFormat() = delete;

    static const CSV::Row& header();
    // The 11 cells of one row.
    static CSV::Row row(const LogEntry& entry, const TimeZone& zone);
    // Byte-order mark and header line: what starts every month's file.
    static std::string headerData();
    static CSVOptions options();
};

} // namespace vantorel
