#pragma once

#include "app/history/JournaledEntry.h"
#include "app/history/OwedRow.h"
#include "app/history/PersistedState.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

// A document written by a newer app: we refuse it rather than lose what we do not know.
class UnsupportedStateVersion : public std::runtime_error {
  public:
    UnsupportedStateVersion();
};

// The `state.json` form of the history: our own compact writer (keys sorted, absent values
// left out, "/" escaped, dates in UTC with milliseconds) and a strict reader.
class StateDocument {
  public:
    StateDocument() = delete;

    // Never fails. Text that is not valid UTF-8 is written with U+FFFD in place of the bad
    // bytes, so the document always reads back.
    static std::string encode(const PersistedState& state);
    // Throws DecodingError for a document that is not one of ours, UnsupportedStateVersion
    // for a version above the current one. The log is returned whole, however long. A damaged
    // `journaled` list, only an aid to replay, is left out and described in `ignored`.
    static PersistedState decode(std::string_view bytes, std::string* ignored = nullptr);

    // One log entry as the document writes it, on one line; and its strict reader.
    static std::string encodeEntry(const LogEntry& entry);
    static LogEntry decodeEntry(std::string_view bytes);

    // A journal line: the entry with the place of its CSV row under "csvRow", null when it owes
    // none. A place that cannot be written as UTF-8 text is left out, as by an older app.
    static std::string encodeJournalLine(const LogEntry& entry, const std::optional<CSVRowPlace>& row,
                                         bool lookFirst = false);
    // Throws DecodingError when the entry cannot be read; a damaged "csvRow" counts as absent.
    static JournaledEntry decodeJournalLine(std::string_view bytes);
    // A line of the rows owed whose entries are saved: only what the row needs. None when the
    // place cannot be written as UTF-8 text.
    static std::optional<std::string> encodeOwedRow(const OwedRow& owed);
    // Throws DecodingError.
    static OwedRow decodeOwedRow(std::string_view bytes);

    // "2026-03-05T09:26:53.120Z"; dates beyond the years 1 to 9999 are pinned to their ends.
    static std::string dateText(double date);
    // YYYY-MM-DDTHH:MM:SS with an optional fraction of 1 to 9 digits, then "Z" or an offset
    // "+HH:MM"; the fraction is cut to whole milliseconds.
    static std::optional<double> parseDate(std::string_view text);
};

} // namespace vantorel
