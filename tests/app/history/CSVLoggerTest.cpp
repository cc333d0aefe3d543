#include "app/history/CSVLogger.h"

#include "HistoryFixtures.h"
#include "app/runtime/SecureFile.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

const std::string header =
    "\xEF\xBB\xBFTime,Device,Device ID,Code,Type,Quantity,List,Result,Reason,Detail,App\r\n";

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes beyond `bytes` fail with EFBIG, like a full disk, for as long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

class CSVLoggerTest : public ::testing::Test {
  protected:
    CSVLoggerTest()
        : folder_(temporary_.path() / "chosen" / "logs"),
          logger_([] { return TimeZone::fixedOffset(3600); }) {
        logger_.setResultHandler([this](CSVWriteResult result) {
            std::lock_guard guard(lock_);
            results_.push_back(result);
        });
    }

    // Appends as the app does, with a journal that remembers the places it is given.
    CSVWriteResult append(const LogEntry& entry, const fs::path& folder) {
        const CSVWriteResult result = logger_.appendJournaled(
            entry, folder, [this](const std::optional<CSVRowPlace>& row) { places_.push_back(row); });
        std::lock_guard guard(lock_);
        EXPECT_EQ(results_.back(), result) << "the handler hears each outcome";
        return result;
    }

    testing::TemporaryDirectory temporary_;
    fs::path folder_;
    CSVLogger logger_;
    std::mutex lock_;
    std::vector<CSVWriteResult> results_;
    std::vector<std::optional<CSVRowPlace>> places_;
};

TEST_F(CSVLoggerTest, TheFirstRowOfAMonthCreatesTheFileWithItsHeaderLaterRowsAppend) {
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    LogEntry second = testing::fullEntry(testing::sampleDate + 60);
    second.code = "=SUM(A1)";
    EXPECT_EQ(append(second, folder_), CSVWriteResult::written);

    const fs::path file = folder_ / "scans-2026-03.csv";
    EXPECT_EQ(contents(file),
              header + "2026-03-05T10:26:53+01:00,Anna's phone,3fa2,4006381333931,EAN-13,1,,typed,,,\r\n"
                       "2026-03-05T10:27:53+01:00,Anna's phone,3fa2,'=SUM(A1),EAN-13,1,Stock/Front,logged,"
                       "blockedApp,line\xE2\x90\x8A"
                       "break,Text Editor\r\n");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The journal heard where each row went, byte for byte, before it was written.
    const std::string written = contents(file);
    ASSERT_EQ(places_.size(), 2u);
    for (const std::optional<CSVRowPlace>& place : places_) {
        ASSERT_TRUE(place);
        EXPECT_EQ(place->file, file);
        EXPECT_EQ(written.substr(place->offset, place->text.size()), place->text);
    }
    EXPECT_EQ(places_[0]->offset, header.size());
    EXPECT_EQ(places_[1]->offset, header.size() + places_[0]->text.size());
    // A chosen folder that was missing is made private.
    EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all);

    // Another month, another file.
    EXPECT_EQ(append(testing::bareEntry(testing::sampleDate + 31 * 86400), folder_), CSVWriteResult::written);
    EXPECT_TRUE(contents(folder_ / "scans-2026-04.csv").starts_with(header));
}

TEST_F(CSVLoggerTest, CellsShowHiddenCharactersAndFallBackForUnknownTypes) {
    struct Case {
        const char* name;
        std::function<void(LogEntry&)> change;
        std::size_t column;
        std::string cell;
        TimeZone zone = TimeZone::fixedOffset(3600);
    };
    const std::vector<Case> cases{
        {"tab and CR in the code", [](LogEntry& e) { e.code = "A\tB\rC"; }, 3, "A\u2409B\u240DC"},
        {"private use", [](LogEntry& e) { e.code = "\uE000"; }, 3, "\u27E8U+E000\u27E9"},
        {"zero-width space in a device name", [](LogEntry& e) { e.deviceName = "a\u200Bb"; }, 1,
         "a\u27E8U+200B\u27E9b"},
        {"known symbology", [](LogEntry& e) { e.symbology = "qr"; }, 4, "QR Code"},
        {"unknown symbology as stored, made visible", [](LogEntry& e) { e.symbology = "future\u200B"; }, 4,
         "future\u27E8U+200B\u27E9"},
        {"device id cut to four characters", [](LogEntry& e) { e.deviceId = "3fa2c19e0b7d4411"; }, 2, "3fa2"},
        {"short device id", [](LogEntry& e) { e.deviceId = "ab"; }, 2, "ab"},
        {"time with its offset", [](LogEntry&) {}, 0, "2026-03-05T03:56:53-05:30",
         TimeZone::fixedOffset(-19800)},
        {"UTC is Z", [](LogEntry&) {}, 0, "2026-03-05T09:26:53Z", TimeZone::utc()},
    };
    for (const Case& c : cases) {
        LogEntry entry = testing::bareEntry();
        c.change(entry);
        const CSV::Row row = CSVLogger::row(entry, c.zone);
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[c.column], c.cell) << c.name;
    }
}

TEST_F(CSVLoggerTest, FileNameFollowsTheMonthInTheZone) {
    // 1774999800 is 2026-03-31T23:30:00Z.
    EXPECT_EQ(CSVLogger::fileName(1774999800, TimeZone::utc()), "scans-2026-03.csv");
    EXPECT_EQ(CSVLogger::fileName(1774999800, TimeZone::fixedOffset(3600)), "scans-2026-04.csv");
    EXPECT_EQ(CSVLogger::fileName(1e300, TimeZone::utc()), "scans-0000-00.csv");
}

TEST_F(CSVLoggerTest, ExportIsOneDocumentWithTheHeaderFirst) {
    EXPECT_EQ(CSVLogger::exportData({}, TimeZone::utc()), header);
    const std::vector<LogEntry> entries{testing::bareEntry(), testing::fullEntry()};
    const std::string document = CSVLogger::exportData(entries, TimeZone::utc());
    EXPECT_EQ(document, header +
                            CSV::line(CSVLogger::row(entries[0], TimeZone::utc()), CSVLogger::options()) +
                            CSV::line(CSVLogger::row(entries[1], TimeZone::utc()), CSVLogger::options()));
}

TEST_F(CSVLoggerTest, UnsafeFilesAreRefusedAndBadFoldersFail) {
    testing::LogCapture log;
    fs::create_directories(folder_);
    const fs::path target = temporary_.path() / "target.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, folder_ / "scans-2026-03.csv");
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::refusedUnsafeFile);
    EXPECT_EQ(contents(target), "keep");
    EXPECT_TRUE(log.contains("csv", "refused to append to the CSV log: the file is a symbolic link"));

    // A file where the chosen folder should be: it cannot be made.
    const fs::path blocked = temporary_.path() / "blocked";
    std::ofstream(blocked) << "x";
    EXPECT_EQ(append(testing::bareEntry(), blocked / "logs"), CSVWriteResult::failed);
    EXPECT_TRUE(log.contains("csv", "could not append to the CSV log: Not a directory (code 20)"));

    EXPECT_EQ(append(testing::bareEntry(), "relative/logs"), CSVWriteResult::failed);
    EXPECT_TRUE(log.contains("csv",
                             "could not append to the CSV log: the CSV folder is not an absolute path: "
                             "relative/logs (code 22)"));
    EXPECT_FALSE(fs::exists("relative"));
    // No place for a row that was never written: a start has nothing to write again.
    EXPECT_EQ(places_, (std::vector<std::optional<CSVRowPlace>>(3)));
}

TEST_F(CSVLoggerTest, AFailedAppendLeavesNoPartialRow) {
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    const fs::path file = folder_ / "scans-2026-03.csv";
    const std::string before = contents(file);
    {
        FileSizeLimit limit(before.size() + 10);
        EXPECT_EQ(append(testing::fullEntry(), folder_), CSVWriteResult::failed);
    }
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    EXPECT_EQ(contents(file), before + before.substr(header.size()));
    // The failed row's place is the next row's: only one of them can claim it at a start.
    ASSERT_EQ(places_.size(), 3u);
    EXPECT_EQ(places_[1]->offset, places_[2]->offset);
}

TEST_F(CSVLoggerTest, AFileAKillLeftEmptyGetsItsHeader) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "scans-2026-03.csv").close();
    EXPECT_EQ(append(testing::bareEntry(), folder_), CSVWriteResult::written);
    EXPECT_TRUE(contents(folder_ / "scans-2026-03.csv").starts_with(header));
    EXPECT_EQ(places_.at(0)->offset, header.size());
}

TEST(CSVLoggerFolder, AnEmptySettingMeansTheDefaultLogsFolder) {
    EXPECT_EQ(CSVLogger::folderFor(std::nullopt), SecureFile::defaultCSVDirectory());
    EXPECT_EQ(CSVLogger::folderFor(std::string()), SecureFile::defaultCSVDirectory());
    EXPECT_EQ(CSVLogger::folderFor(std::string("/srv/scans")), fs::path("/srv/scans"));
}

} // namespace
} // namespace vantorel
