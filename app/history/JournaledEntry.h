#pragma once

#include "app/history/CSVRowPlace.h"
#include "app/history/LogEntry.h"

#include <optional>

namespace vantorel {

// One line of the scan journal.
struct JournaledEntry {
    LogEntry entry;
    // False for a line that says nothing of its row (written by an older app): only the
    // row's text can tell whether it landed.
    bool rowRecorded = false;
    // The row the entry owes the CSV log; none when the CSV log was off.
    std::optional<CSVRowPlace> row;
    // The row's place is not known, so it is looked for before it is written.
    bool lookFirst = false;
    // Read from a journal copy set aside before the log was last cleared: its row is still
    // owed, but the entry is not brought back to the log.
    bool cleared = false;

    friend bool operator==(const JournaledEntry&, const JournaledEntry&) = default;
};

} // namespace vantorel
