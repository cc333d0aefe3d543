/*
 * Turns a log entry into the cells of one CSV row, and supplies the header and options that go
 * with them. Cells and column names are matched by position alone, so a column added or moved in
 * header() needs the same change in row().
 */
#include "app/history/CSVRowFormat.h"

#include "app/output/VisibleCode.h"
#include "core/base/RawValueEnum.h"
#include "core/base/Unicode.h"
#include "core/codes/Symbology.h"
#include "core/csv/Exporter.h"

namespace vantorel {
namespace {

// An absent field still yields a cell, so the columns after it keep their positions.
std::string visibleOrEmpty(const std::optional<std::string>& text) {
    return text ? visibleCode(*text) : std::string();
}

// Internet date-time without fractions in the zone; UTC is written "Z", as the platform does.
std::string timeText(double date, const TimeZone& zone) {
    std::string text = Exporter::timestampText(date, zone);
    // Goes by the offset in the text, not the zone: 2026-03-01T08:00:00+00:00 becomes
    // 2026-03-01T08:00:00Z, also in a zone that is at zero offset only in winter.
    if (text.ends_with("+00:00")) {
        text.replace(text.size() - 6, 6, "Z");
    }
    return text;
}

} // namespace

const CSV::Row& CSVRowFormat::header() {
    static const CSV::Row names{"Time", "Device", "Device ID", "Code",   "Type", "Quantity",
                                "List", "Result", "Reason",    "Detail", "App"};
    return names;
}

CSV::Row CSVRowFormat::row(const LogEntry& entry, const TimeZone& zone) {
    const std::optional<Symbology> symbology = symbologyFromRawValue(entry.symbology);
    return CSV::Row{
        timeText(entry.date, zone),
        visibleCode(entry.deviceName),
        std::string(unicode::characterPrefix(entry.deviceId, 4)),
        visibleCode(entry.code),
        // A name from a newer phone is shown as stored, but never with hidden characters.
        symbology ? std::string(displayName(*symbology)) : visibleCode(entry.symbology),
        std::to_string(entry.quantity),
        visibleOrEmpty(entry.listName),
        std::string(rawValue(entry.result)),
        entry.reason ? std::string(rawValue(*entry.reason)) : std::string(),
        visibleOrEmpty(entry.detail),
        visibleOrEmpty(entry.targetApp),
    };
}

std::string CSVRowFormat::headerData() {
    // CSVRowRepair compares these bytes with the start of a file holding NULs; a file with a
    // different header does not get its header restored.
    return std::string(CSV::byteOrderMark) + CSV::line(header(), options());
}

CSVOptions CSVRowFormat::options() {
    CSVOptions options;
    options.delimiter = ",";
    options.includeBOM = true;
    // CSVRowRepair relies on this ending: it splits lines at \n and puts back a literal \r\n
    // before a row.
    options.lineEnding = "\r\n";
    options.guardFormulas = true;
    return options;
}

} // namespace vantorel
