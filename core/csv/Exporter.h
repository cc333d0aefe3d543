#pragma once

#include "core/base/TimeZone.h"
#include "core/csv/ExportFormat.h"
#include "core/csv/ExportHeaders.h"
#include "core/csv/ExportOptions.h"
#include "core/library/ChecklistStatus.h"
#include "core/library/ListKind.h"
#include "core/library/ScanEntry.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// Turns the entries of one scan list into a file to share: CSV for spreadsheets or text
// with one code per line. Pure; writes no file.
class Exporter {
  public:
    Exporter() = delete;

    using StatusText = std::function<std::string(const ScanEntry&)>;
    using ChecklistText = std::function<std::string(ChecklistStatus)>;

    // The file's bytes. Entries come out oldest first (equal dates keep their given order);
    // the callbacks run on this thread, once per row, only for columns that are on.
    static std::string exportEntries(std::span<const ScanEntry> entries, ListKind kind, ExportFormat format,
                                     const ExportOptions& options, const ExportHeaders& headers,
                                     const StatusText& statusText, const ChecklistText& checklistText,
                                     const TimeZone& timeZone);

    // Local time with its offset, as in 2025-05-01T13:45:07+05:30.
    static std::string timestampText(double date, const TimeZone& timeZone);
    // As in Stock-20250501-1345.csv.
    static std::string fileName(std::string_view listName, ExportFormat format, double date,
                                const TimeZone& timeZone);
    // The list name made safe for a file name; "Vantorel" when nothing is left.
    static std::string fileBaseName(std::string_view listName);
};

} // namespace vantorel
