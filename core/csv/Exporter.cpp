/*
 * Renders a list's entries as file content and builds a file name to go with it. exportEntries
 * sorts pointers to the entries by date and hands them to one of two renderers: CSV, whose columns
 * follow the options and the list kind, or plain text, which takes no options. fileName works
 * apart from the content, joining a cleaned list name, a local time stamp and the format's raw
 * value.
 */
#include "core/csv/Exporter.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"
#include "core/csv/CSV.h"
#include "core/output/OutputRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace vantorel {
namespace {

// Sixty characters can still exceed the byte limit below, as one character may take many bytes, so
// fileBaseName applies both limits.
constexpr std::size_t maxBaseNameCharacters = 60;
// Linux and the phone's file systems take names of at most 255 bytes; this leaves room for
// "-YYYYMMDD-HHMM.csv".
constexpr std::size_t maxBaseNameBytes = 255 - 18;

// Oldest first; equal dates keep their input order. NaN dates sort last so that the order
// stays strict.
std::vector<const ScanEntry*> ordered(std::span<const ScanEntry> entries) {
    // The pointers refer into the caller's span and must not outlive it.
    std::vector<const ScanEntry*> order;
    order.reserve(entries.size());
    for (const ScanEntry& entry : entries) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const ScanEntry* a, const ScanEntry* b) {
        // Dates 5, NaN, 3 come out as 3, 5, NaN. Two NaN dates compare as equal, whereas a plain
        // less-than would make NaN equal to every date and break the ordering stable_sort
        // requires.
        return !std::isnan(a->scannedAt) && (std::isnan(b->scannedAt) || a->scannedAt < b->scannedAt);
    });
    return order;
}

// The titles and the row cells are pushed under the same conditions in the same order. A column
// added or moved in one place must change in the other too, or later values land under the wrong
// titles.
std::string renderCSV(const std::vector<const ScanEntry*>& entries, ListKind kind,
                      const ExportOptions& options, const ExportHeaders& headers,
                      const Exporter::StatusText& statusText, const Exporter::ChecklistText& checklistText,
                      const TimeZone& timeZone) {
    const bool checkColumns = kind == ListKind::check && options.includeExpected;
    CSV::Row titles{headers.code};
    if (options.includeSymbology) {
        titles.push_back(headers.symbology);
    }
    if (options.includeQuantity) {
        titles.push_back(headers.quantity);
    }
    if (checkColumns) {
        titles.push_back(headers.expected);
        titles.push_back(headers.checklist);
    }
    if (options.includeTimestamp) {
        titles.push_back(headers.scannedAt);
    }
    if (options.includeNote) {
        titles.push_back(headers.note);
    }
    if (options.includeStatus) {
        titles.push_back(headers.status);
    }

    std::vector<CSV::Row> rows;
    rows.reserve(entries.size());
    for (const ScanEntry* entry : entries) {
        CSV::Row& row = rows.emplace_back();
        row.reserve(titles.size());
        row.push_back(entry->code);
        if (options.includeSymbology) {
            row.emplace_back(displayName(entry->symbology));
        }
        if (options.includeQuantity) {
            row.push_back(std::to_string(entry->quantity));
        }
        if (checkColumns) {
            // An entry without an expectation leaves this cell empty, while its status in the next
            // cell is computed as extra.
            row.push_back(entry->expectedQuantity ? std::to_string(*entry->expectedQuantity) : std::string());
            row.push_back(checklistText(checklistStatus(entry->quantity, entry->expectedQuantity)));
        }
        if (options.includeTimestamp) {
            // A listed item not yet scanned has no scan time to show.
            bool unscanned = kind == ListKind::check && entry->quantity == 0;
            row.push_back(unscanned ? std::string() : Exporter::timestampText(entry->scannedAt, timeZone));
        }
        if (options.includeNote) {
            row.push_back(entry->note);
        }
        if (options.includeStatus) {
            row.push_back(statusText(*entry));
        }
    }
    std::optional<CSV::Row> header;
    if (options.includeHeader) {
        // Moved only now because the loop above still needs the number of titles, even when the
        // header is off.
        header = std::move(titles);
    }
    return CSV::document(header, rows, CSVOptions{",", options.includeBOM, "\r\n", true});
}

std::string renderText(const std::vector<const ScanEntry*>& entries, ListKind kind) {
    std::string text;
    // Canonically equivalent codes share one NFC form.
    std::unordered_set<std::string> written;
    for (const ScanEntry* entry : entries) {
        // Outside log lists a repeated code is written once. The entries arrive oldest first, so
        // the oldest one's own spelling is written; the NFC form serves only for comparison.
        if (kind != ListKind::log && !written.insert(unicode::nfc(entry->code)).second) {
            continue;
        }
        // A line break inside a code would split it over several lines of the file, so its pieces
        // are joined with spaces.
        std::vector<std::string> pieces = splitLines(entry->code, false);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += pieces[i];
        }
        text += '\n';
    }
    return text;
}

// These are the characters Windows refuses in file names; the slash is also the path separator on
// Linux.
bool isForbiddenInFileName(char32_t scalar) {
    switch (scalar) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default:
        return false;
    }
}

// Expects a value that is not negative: 5 gives "05" and 30 gives "30".
void appendTwoDigits(std::string& out, long value) {
    if (value < 10) {
        out += '0';
    }
    out += std::to_string(value);
}

} // namespace

std::string Exporter::exportEntries(std::span<const ScanEntry> entries, ListKind kind, ExportFormat format,
                                    const ExportOptions& options, const ExportHeaders& headers,
                                    const StatusText& statusText, const ChecklistText& checklistText,
                                    const TimeZone& timeZone) {
    std::vector<const ScanEntry*> order = ordered(entries);
    if (format == ExportFormat::txt) {
        return renderText(order, kind);
    }
    return renderCSV(order, kind, options, headers, statusText, checklistText, timeZone);
}

std::string Exporter::timestampText(double date, const TimeZone& timeZone) {
    DateTimeText local = dateTimeText(date, timeZone);
    std::int32_t offset = timeZone.offsetSeconds(date);
    // Taking the absolute value first keeps the division and remainder below positive: an offset
    // of -19800 seconds is 330 minutes, written as -05:30.
    long wholeMinutes = std::labs(offset / 60);
    // An offset between -59 and -1 seconds rounds to zero minutes and takes the plus sign, so
    // "-00:00" does not appear.
    std::string text = local.date + 'T' + local.time + (offset <= -60 ? '-' : '+');
    appendTwoDigits(text, wholeMinutes / 60);
    text += ':';
    appendTwoDigits(text, wholeMinutes % 60);
    return text;
}

std::string Exporter::fileName(std::string_view listName, ExportFormat format, double date,
                               const TimeZone& timeZone) {
    DateTimeText local = dateTimeText(date, timeZone);
    std::string stamp;
    for (char c : local.date) {
        if (c != '-') {
            stamp += c;
        }
    }
    stamp += '-';
    // Five characters keep hours and minutes and drop the seconds: "13:45:07" becomes "1345".
    for (char c : local.time.substr(0, 5)) {
        if (c != ':') {
            stamp += c;
        }
    }
    return fileBaseName(listName) + '-' + stamp + '.' + std::string(rawValue(format));
}

std::string Exporter::fileBaseName(std::string_view listName) {
    std::string name = TextSanitizer::sanitize(listName, true);
    std::string out;
    // A run of white space is only noted here and written as one space before the next kept
    // character, so none ends up at the start or end of out.
    bool spacePending = false;
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(name, pos, scalar)) {
        // Skipping leaves spacePending as it was, so "A / B" becomes "A B" with a single space.
        if (isForbiddenInFileName(scalar)) {
            continue;
        }
        if (unicode::isWhiteSpaceProperty(scalar)) {
            spacePending = true;
            continue;
        }
        // Leading dots are dropped because they would make the file hidden on Unix systems; later
        // dots stay.
        if (scalar == U'.' && out.empty()) {
            continue;
        }
        if (spacePending && !out.empty()) {
            out += ' ';
        }
        unicode::appendScalar(out, scalar);
        spacePending = false;
    }
    std::string_view kept = unicode::characterPrefix(out, maxBaseNameCharacters);
    kept = unicode::characterPrefixFittingBytes(kept, maxBaseNameBytes);
    // The cuts above can end right after a space, so the end is trimmed again.
    kept = unicode::trimWhitespaces(kept);
    return kept.empty() ? std::string("Vantorel") : std::string(kept);
}

} // namespace vantorel
