#pragma once

#include "app/history/CSVRowJournal.h"
#include "app/history/CSVWriteResult.h"
#include "app/history/OwedRow.h"
#include "core/base/FileSystem.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// Writes the CSV rows the scan journal owes, each once: at a start, the rows a stop left out;
// while the app runs, the rows a month's file refused. What a row's file holds now decides:
// - the file as we left it (it holds what it held before the row's place): the row is at its
//   place, or it is completed or added where the file ends; nothing is searched;
// - a file a person changed: the row is looked for among the equal rows no other entry claims,
//   and added when none is left;
// - the file gone: the row is added again; from a CSV folder used before, it is looked for in
//   the CSV folder;
// - a file that cannot be read: the row stays owed as it is.
// NULs a power cut left where bytes were never written are no person's edit: the header and
// the rows that went there are written there again first, and rows after them are at their
// places. A row found in its file goes once the file is synced and still holds it, written again
// first where a sync of the file had failed. Rows are added only to a month's file directly in
// the CSV folder.
class CSVRowRepair {
  public:
    struct Outcome {
        // None when nothing had to be written.
        std::optional<CSVWriteResult> result;
        // Rows in their files now, and rows still owed with what is known of them.
        std::vector<Uuid> written;
        std::vector<OwedRow> owed;
        // Files rows were added to: the next row placed in one starts from where it ends now.
        std::vector<std::filesystem::path> appendedTo;
        // Files made where nothing had the name: what this run wrote there before was moved
        // away or deleted.
        struct Made {
            std::filesystem::path path;
            dev_t device = 0;
            ino_t inode = 0;
        };
        std::vector<Made> made;
    };

    // `journal` hears where added rows go before they go there. `when` tells, in the log, when
    // the rows were left out (" left out when the app stopped").
    CSVRowRepair(FileSystem& fileSystem, std::filesystem::path folder, CSVRowJournal* journal,
                 std::string when);
    ~CSVRowRepair();
    CSVRowRepair(const CSVRowRepair&) = delete;
    CSVRowRepair& operator=(const CSVRowRepair&) = delete;

    // Decides each row, then writes what is missing. Once.
    Outcome run(std::vector<OwedRow> rows);

  private:
    // One file's rows as the repair finds them, what it claims and what it would add.
    struct MonthFile;

    MonthFile& fileOf(const std::filesystem::path& path);
    // The decision for a row with a place in a month's file.
    void decide(OwedRow row);
    // The steps for a file as we left it; each takes the row when it decides it.
    bool atItsPlace(MonthFile& file, OwedRow& row);
    bool cutShortAtTheEnd(MonthFile& file, MonthFile& target, OwedRow& row);
    bool endsWhereItStarts(MonthFile& file, MonthFile& target, OwedRow& row);
    void lookFor(MonthFile& file, MonthFile& target, OwedRow row);
    // The rows whose place is not known, in their month's file.
    void lookUp(MonthFile& file);
    void keep(MonthFile& file, OwedRow row);
    void tellUnreadFiles();
    void keepFoundRows();
    void addMissingRows();
    // What is owed of a file whose rows could not be added: their places are taken back.
    void oweMissing(MonthFile& file, bool lookFirst = false);
    void fail(CSVWriteResult result) { failure_ = failure_.value_or(result); }

    FileSystem& fileSystem_;
    const std::filesystem::path folder_;
    // Its plain form, which month files' paths start with.
    const std::filesystem::path current_;
    CSVRowJournal* const journal_;
    const std::string when_;
    std::vector<std::unique_ptr<MonthFile>> files_;
    std::optional<CSVWriteResult> failure_;
    bool wrote_ = false;
    Outcome outcome_;
};

} // namespace vantorel
