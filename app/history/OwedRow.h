#pragma once

#include "app/history/CSVRowPlace.h"
#include "core/base/Uuid.h"

namespace vantorel {

// A CSV row not known to be in its file, with what is known of it.
struct OwedRow {
    // The log entry's.
    Uuid id;
    CSVRowPlace row;
    // Nobody knows where it went (an older app's line, a damaged place), so it may be in its
    // month's file already: it is looked for there before it is written.
    bool lookFirst = false;

    friend bool operator==(const OwedRow&, const OwedRow&) = default;
};

} // namespace vantorel
