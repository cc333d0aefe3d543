#pragma once

#include "app/history/CSVWrittenFile.h"
#include "app/history/OwedRow.h"

#include <memory>

#include <span>
#include <vector>

namespace vantorel {

// What the CSV log tells the scan journal about the rows it writes after their lines, and asks
// of it: the journal keeps every row until it is known to be in its file.
class CSVRowJournal {
  public:
    virtual ~CSVRowJournal() = default;

    // New places of rows, synced before the rows go there; throws PosixError when it cannot.
    virtual void place(std::span<const OwedRow> moved) = 0;
    // These rows are in their files now (maybe not yet synced), or no longer wanted.
    virtual void rowsWritten(std::span<const Uuid> written) = 0;
    // These rows were written through `file`, unsynced: whoever syncs them does so through it.
    virtual void rowsWrittenTo(std::span<const Uuid> written, const std::shared_ptr<CSVWrittenFile>& file) {
        (void)file;
        rowsWritten(written);
    }
    // These rows could not be written, or not be looked for: owed, with what is known of them
    // now, until they are. Throws PosixError when the change is not on disk.
    virtual void owe(std::span<const OwedRow> owed) = 0;
    // The rows owed, oldest first; not those on their way to their files.
    virtual std::vector<OwedRow> owedRows() = 0;
    virtual bool owesRows() = 0;
};

} // namespace vantorel
