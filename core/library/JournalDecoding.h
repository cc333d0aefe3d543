#pragma once

#include "core/library/StoreRecords.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vantorel {

// The sound start of a journal: the batches of the longest run of whole lines that each
// decode on their own, the byte length of that run (line feeds included), and whether that
// run is the whole file.
struct DecodedJournal {
    std::vector<JournalBatch> records;
    std::size_t goodLength = 0;
    bool clean = true;
};

// Never fails. Each line is decoded alone, so damaged neighbours can never join into one
// record, nor one line split into two.
DecodedJournal decodeJournal(std::string_view data);

} // namespace vantorel
