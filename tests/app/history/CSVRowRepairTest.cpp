#include "app/history/CSVLogger.h"
#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"

#include "HistoryFixtures.h"
#include "core/base/TimeZone.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One run of the app's scan log writers, as the controller wires them: each kept entry's
// journal line with its row's place, then the row; at the start, the journal's replay and the
// repair of the rows. Gone without a save, as after a kill inside the save delay.
class AppRun {
  public:
    AppRun(const fs::path& support, TimeZone zone)
        : folder_(support / "Logs"), zone_(zone), store_(support / "state.json", 1h),
          logger_([zone] { return zone; }) {}

    void start() {
        std::vector<JournaledEntry> journaled;
        store_.load(zone_, &journaled);
        logger_.repair(std::move(journaled), folder_,
                       [this](std::span<const JournaledEntry> moved) { store_.placeRows(moved); });
        logger_.queue().sync([] {});
    }

    // Keeps the entry as the app does; the CSV file's length before its row goes to `before`.
    CSVWriteResult keep(const LogEntry& entry, std::uint64_t* before = nullptr) {
        return logger_.appendJournaled(entry, folder_, [&](const std::optional<CSVRowPlace>& row) {
            store_.journal(entry, row);
            if (before) {
                *before = row && fs::exists(row->file) ? fs::file_size(row->file) : 0;
            }
        });
    }

  private:
    fs::path folder_;
    TimeZone zone_;
    StateStore store_;
    CSVLogger logger_;
};

LogEntry scanAt(double date, bool isBatch = false) {
    LogEntry entry = testing::bareEntry(date);
    entry.id = Uuid::random();
    entry.scanId = Uuid::random();
    entry.isBatch = isBatch;
    return entry;
}

// However a kill falls, the next start leaves exactly one row for each entry the log holds,
// each as it was written when its scan was kept, in the order kept.
TEST(CSVRowRepair, EachKeptEntryHasExactlyOneRowAfterAKillAndTwoStarts) {
    const TimeZone home = TimeZone::fixedOffset(3600), away = TimeZone::fixedOffset(9 * 3600);
    const double second = 1772702813; // a whole second
    struct Case {
        const char* name;
        std::vector<LogEntry> kept;
        // The entry the kill stopped after its journal line, and how many of its row's bytes
        // landed (a power cut may keep part of it); none: every row landed.
        std::optional<std::size_t> killed;
        std::size_t landed = 0;
        TimeZone restartZone;
        // Lines an older app wrote: no place for their rows.
        bool olderLines = false;
    };
    const LogEntry same = scanAt(second + 0.1);
    const auto again = [&](double later) {
        LogEntry entry = same;
        entry.id = Uuid::random();
        entry.scanId = Uuid::random();
        entry.date = LogEntry::wholeMilliseconds(second + later);
        return entry;
    };
    std::vector<LogEntry> batch;
    for (int i = 0; i < 5; ++i) {
        batch.push_back(scanAt(second + 0.1 * i, true));
    }
    const std::vector<Case> cases{
        {"two equal scans in one second, killed before the second's row", {same, again(0.6)}, 1, 0, home},
        {"killed after a row, started in another time zone", {same}, std::nullopt, 0, away},
        {"killed before any row", {same}, 0, 0, home},
        {"killed mid-way through a batch", batch, 3, 0, home},
        {"a row cut short by a power cut", {same, again(0.5)}, 1, 20, away},
        {"an older app's lines: the text tells", {scanAt(second), scanAt(second + 60)}, 1, 0, home, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temporary;
        const fs::path support = temporary.path() / "support";
        const fs::path file = support / "Logs" / "scans-2026-03.csv";
        std::size_t keptCount = c.kept.size();
        {
            AppRun run(support, home);
            run.start();
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                std::uint64_t before = 0;
                ASSERT_EQ(run.keep(c.kept[i], &before), CSVWriteResult::written);
                if (c.killed == i) {
                    fs::resize_file(file, before + c.landed);
                    keptCount = i + 1;
                    break;
                }
            }
        }
        if (c.olderLines) {
            std::string lines;
            for (std::size_t i = 0; i < keptCount; ++i) {
                lines += StateDocument::encodeEntry(c.kept[i]) + "\n";
            }
            std::ofstream(StateStore::journalFile(support / "state.json"), std::ios::binary) << lines;
        }
        std::string expected = CSVLogger::headerData();
        for (std::size_t i = 0; i < keptCount; ++i) {
            expected += CSV::line(CSVLogger::row(c.kept[i], home), CSVLogger::options());
        }

        {
            AppRun run(support, c.restartZone);
            run.start();
            EXPECT_EQ(contents(file), expected) << "after the first start";
        }
        // Killed again right after the repair, before any save: the journal still holds every
        // line, and each now names where its row is.
        AppRun run(support, c.restartZone);
        run.start();
        EXPECT_EQ(contents(file), expected) << "after the second start";
        // Rows written after the repair follow it.
        const LogEntry next = scanAt(second + 2);
        ASSERT_EQ(run.keep(next), CSVWriteResult::written);
        EXPECT_EQ(contents(file),
                  expected + CSV::line(CSVLogger::row(next, c.restartZone), CSVLogger::options()));
    }
}

} // namespace
} // namespace vantorel
