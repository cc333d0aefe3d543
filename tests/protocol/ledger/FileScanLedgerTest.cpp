#include "protocol/ledger/FileScanLedger.h"
#include "protocol/ledger/UnreadableLedgerFile.h"

#include "LedgerTestSupport.h"
#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vantorel {
namespace {

using namespace ledgertest;
using testing::SimulatedFileSystem;
using Call = SimulatedFileSystem::Call;
using Fault = SimulatedFileSystem::Fault;

const std::string snapshot(FileScanLedger::snapshotName);
const std::string journal(FileScanLedger::journalName);
const std::string temporary(FileScanLedger::temporarySnapshotName);

const Uuid scanA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid scanB = *Uuid::parse("0D0A1B2C-3D4E-4F50-8162-738495A6B7C8");
const Uuid scanC = *Uuid::parse("11111111-2222-4333-8444-555555555555");

const ScanDecision typed{AckResult::typed};
const ScanDecision tooLong{AckResult::rejected, AckReason::tooLong, "over 512"};

std::string recordLine(const std::string& device, const Uuid& scan, const std::string& decision) {
    return R"({"device":")" + device + R"(","scan":")" + scan.description() + R"(","decision":)" + decision +
           "}";
}

// Each line followed by a line feed.
std::string joined(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

Uuid numbered(std::uint32_t n) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return Uuid(bytes);
}

class FileScanLedgerTest : public ::testing::Test {
  protected:
    FileScanLedgerTest() { disk->makeDirectories(root); }

    std::shared_ptr<SimulatedFileSystem> disk = std::make_shared<SimulatedFileSystem>();
    fs::path root = "/home/user";
    fs::path folder = root / "Ledger";

    std::unique_ptr<FileScanLedger>
    open(std::int64_t threshold = FileScanLedger::defaultCompactionThreshold) {
        return std::make_unique<FileScanLedger>(folder, 5000, threshold, disk);
    }
    void prepare(const std::string& snapshotText, const std::string& journalText) {
        disk->makeDirectories(folder);
        writeFile(folder / snapshot, snapshotText);
        writeFile(folder / journal, journalText);
    }
    std::string readFile(const fs::path& path) const { return disk->contents(path).value_or(""); }
    std::vector<std::string> readLines(const fs::path& path) const { return linesOf(readFile(path)); }
    void writeFile(const fs::path& path, const std::string& bytes) const { disk->writeFile(path, bytes); }
    mode_t permissions(const fs::path& path) const { return disk->permissions(path); }
};

// The public constructor, on the real disk.
TEST(FileScanLedgerLive, FreshFolderGetsTwoEmptyPrivateFiles) {
    TemporaryFolder root;
    const fs::path folder = root / "data" / "app" / "Ledger";
    FileScanLedger ledger(folder, 5000);
    EXPECT_EQ(ledger.compactionThreshold(), 2048);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(root / "data").permissions(), fs::perms::owner_all);
    for (const std::string& name : {snapshot, journal}) {
        EXPECT_EQ(fs::status(folder / name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << name;
        EXPECT_EQ(fs::file_size(folder / name), 0u) << name;
    }
    EXPECT_FALSE(fs::exists(folder / temporary));
}

TEST_F(FileScanLedgerTest, ExistingFolderIsTightenedTo0700) {
    disk->makeDirectories(folder);
    disk->setMode(folder, 0755);
    open();
    EXPECT_EQ(permissions(folder), 0700u);
}

TEST_F(FileScanLedgerTest, WritesOneCompactLinePerChange) {
    auto ledger = open();
    ledger->record("0123456789abcdef", scanA, tooLong);
    ledger->record("0123456789abcdef", scanB, typed);
    ledger->forget("0123456789abcdef");
    // Text that needs escaping or is not valid UTF-8 is written as the JSON library writes it.
    ledger->record("ключ \"q\"", scanC, ScanDecision{AckResult::logged, AckReason::paused, "tab\tand \xFF"});
    EXPECT_EQ(
        readLines(folder / journal),
        (std::vector<std::string>{
            R"({"device":"0123456789abcdef","scan":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","decision":{"result":"rejected","reason":"tooLong","detail":"over 512"}})",
            R"({"device":"0123456789abcdef","scan":"0D0A1B2C-3D4E-4F50-8162-738495A6B7C8","decision":{"result":"typed"}})",
            R"({"device":"0123456789abcdef","remove":true})",
            "{\"device\":\"ключ "
            "\\\"q\\\"\",\"scan\":\"11111111-2222-4333-8444-555555555555\",\"decision\":{\"result\":"
            "\"logged\",\"reason\":\"paused\",\"detail\":\"tab\\tand \xEF\xBF\xBD\"}}",
        }));
    ledger.reset();
    ledger = open();
    EXPECT_EQ(ledger->decision("ключ \"q\"", scanC),
              (ScanDecision{AckResult::logged, AckReason::paused, "tab\tand \xEF\xBF\xBD"}));
    EXPECT_EQ(ledger->decision("0123456789abcdef", scanA), std::nullopt);
}

std::string handOverLine(const std::string& device, const Uuid& scan, bool standing) {
    return R"({"device":")" + device + R"(","scan":")" + scan.description() + R"(","handover":)" +
           (standing ? "true" : "false") + "}";
}

// A note is a line of its own before the app gets the scan; a decision or a withdrawal settles
// it, and only a standing note outlives a restart, through the snapshot.
TEST_F(FileScanLedgerTest, HandOverNotesAreJournalledAndOnlyStandingOnesSurvive) {
    auto ledger = open();
    ledger->noteHandOver("d", scanA);
    ledger->noteHandOver("d", scanA); // noted already: no second line
    ledger->noteHandOver("d", scanB);
    ledger->noteHandOver("e", scanC);
    ledger->record("d", scanA, typed);
    ledger->noteHandOver("d", scanA); // settled: nothing to note
    ledger->withdrawHandOver("d", scanB);
    ledger->withdrawHandOver("d", scanB); // gone already: no line
    EXPECT_EQ(readLines(folder / journal), (std::vector<std::string>{
                                               handOverLine("d", scanA, true),
                                               handOverLine("d", scanB, true),
                                               handOverLine("e", scanC, true),
                                               recordLine("d", scanA, R"({"result":"typed"})"),
                                               handOverLine("d", scanB, false),
                                           }));
    EXPECT_FALSE(ledger->handedOver("d", scanA));
    EXPECT_FALSE(ledger->handedOver("d", scanB));
    EXPECT_TRUE(ledger->handedOver("e", scanC));

    ledger.reset();
    ledger = open();
    EXPECT_EQ(readLines(folder / snapshot), (std::vector<std::string>{
                                                recordLine("d", scanA, R"({"result":"typed"})"),
                                                handOverLine("e", scanC, true),
                                            }));
    EXPECT_EQ(ledger->decision("d", scanA), typed);
    EXPECT_FALSE(ledger->handedOver("d", scanB));
    EXPECT_TRUE(ledger->handedOver("e", scanC));

    // A second start reads the note back from the snapshot; forgetting the device drops it.
    ledger.reset();
    ledger = open();
    EXPECT_TRUE(ledger->handedOver("e", scanC));
    ledger->forget("e");
    ledger.reset();
    ledger = open();
    EXPECT_FALSE(ledger->handedOver("e", scanC));
}

// The note is what must reach the disk before the app gets the scan; the decision that settles
// it is not waited for, so a scan costs one sync. A decision without a note is synced as always.
TEST_F(FileScanLedgerTest, SyncsTheNoteButNotTheDecisionThatSettlesIt) {
    auto ledger = open();
    const int atStart = disk->count(Call::fsync, journal);
    ledger->noteHandOver("d", scanA);
    EXPECT_EQ(disk->count(Call::fsync, journal), atStart + 1);
    ledger->record("d", scanA, typed);
    EXPECT_EQ(disk->count(Call::fsync, journal), atStart + 1);
    ledger->record("d", scanB, typed);
    EXPECT_EQ(disk->count(Call::fsync, journal), atStart + 2);
}

// Before the log lets go of entries, their decisions reach the disk: one sync for those written
// unsynced, none when all are synced; a note still standing is settled. After a failed sync the
// lines it lost never reach the disk whatever later syncs do, so the snapshot is written again.
TEST_F(FileScanLedgerTest, KeptDecisionsOutliveAPowerCutForOneSyncAtMost) {
    struct Case {
        std::string name;
        std::function<void(FileScanLedger&)> before;
        int journalSyncs;
        int snapshotsWritten;
    };
    std::vector<Case> cases = {
        {"settled unsynced",
         [](FileScanLedger& ledger) {
             ledger.noteHandOver("d", scanA);
             ledger.record("d", scanA, typed);
         },
         1, 0},
        {"still in the app's hands", [](FileScanLedger& ledger) { ledger.noteHandOver("d", scanA); }, 1, 0},
        {"synced already", [](FileScanLedger& ledger) { ledger.record("d", scanA, typed); }, 0, 0},
        {"after a failed sync",
         [this](FileScanLedger& ledger) {
             ledger.noteHandOver("d", scanA);
             ledger.record("d", scanA, typed);
             disk->inject({Call::fsync, journal, EIO});
             EXPECT_THROW(ledger.noteHandOver("d", scanB), std::system_error);
         },
         1, 1}, // the journal emptied
    };
    // The decision's own write failed and was cut back: only the book holds it.
    for (const Fault& fault : {Fault{Call::write, journal, ENOSPC}, Fault{Call::write, journal, EIO},
                               Fault{Call::write, journal, ENOSPC, 0, false, true}}) {
        cases.push_back({"its own write failed: " + fault.describe(),
                         [this, fault](FileScanLedger& ledger) {
                             ledger.noteHandOver("d", scanA);
                             disk->inject(fault);
                             EXPECT_THROW(ledger.record("d", scanA, typed), std::system_error);
                             disk->clearFaults();
                         },
                         1, 1});
    }
    cases.push_back({"its own write failed, no note",
                     [this](FileScanLedger& ledger) {
                         disk->inject({Call::write, journal, ENOSPC});
                         EXPECT_THROW(ledger.record("d", scanA, typed), std::system_error);
                         disk->clearFaults();
                     },
                     1, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk = std::make_shared<SimulatedFileSystem>();
        disk->makeDirectories(root);
        auto ledger = open();
        c.before(*ledger);
        const int syncs = disk->count(Call::fsync, journal);
        const int renames = disk->count(Call::rename, temporary);
        const ScanLedger::KeptDecision kept[] = {{"d", scanA, typed}};
        ledger->keepDecisions(kept);
        EXPECT_EQ(disk->count(Call::fsync, journal) - syncs, c.journalSyncs);
        EXPECT_EQ(disk->count(Call::rename, temporary) - renames, c.snapshotsWritten);
        EXPECT_FALSE(ledger->handedOver("d", scanA));

        // The app's own record of the same decision comes after: nothing more to write.
        const int writes = disk->count(Call::write, journal);
        ledger->record("d", scanA, typed);
        EXPECT_EQ(disk->count(Call::write, journal), writes);

        ledger.reset();
        disk = disk->afterPowerCut();
        EXPECT_EQ(open()->decision("d", scanA), typed);
    }
}

// A failed sync may lose every line written since the last good one, while a later line that
// syncs reaches the disk after the gap, where a start stops reading. What must last after it
// (a note, the decision that settles a note whose sync failed) goes into a new snapshot.
TEST_F(FileScanLedgerTest, ALineThatMustLastAfterAFailedSyncSurvivesAPowerCut) {
    auto ledger = open();
    ledger->noteHandOver("d", scanA);
    ledger->record("d", scanA, typed); // unsynced: the note guards it
    disk->inject({Call::fsync, journal, EIO});
    EXPECT_THROW(ledger->noteHandOver("d", scanB), std::system_error);
    disk->clearFaults();
    ledger->record("d", scanB, typed); // synced: its note may not be on disk
    ledger->noteHandOver("d", scanC);

    ledger.reset();
    disk = disk->afterPowerCut();
    ledger = open();
    EXPECT_EQ(ledger->decision("d", scanA), typed);
    EXPECT_EQ(ledger->decision("d", scanB), typed);
    EXPECT_TRUE(ledger->handedOver("d", scanC));
}

TEST_F(FileScanLedgerTest, FailedNoteThrowsKeepsTheNoteInMemoryAndLeavesTheJournalAsItWas) {
    auto ledger = open();
    disk->inject({Call::fsync, journal, EIO});
    EXPECT_THROW(ledger->noteHandOver("d", scanA), std::system_error);
    EXPECT_TRUE(ledger->handedOver("d", scanA));
    EXPECT_EQ(readFile(folder / journal), "");
}

// Snapshot first, then journal: later lines win, and a removal forgets what came before it.
TEST_F(FileScanLedgerTest, StartMergesSnapshotAndJournalThenEmptiesTheJournal) {
    prepare(joined({recordLine("b", scanA, R"({"result":"typed"})"),
                    recordLine("a", scanA, R"({"result":"typed"})"),
                    recordLine("a", scanB, R"({"result":"logged"})")}),
            joined({recordLine("b", scanB, R"({"result":"logged"})"), R"({"device":"a","remove":true})",
                    recordLine("c", scanC, R"({"result":"rejected","reason":"paused"})"),
                    recordLine("b", scanA, R"({"result":"duplicate"})")}));
    auto ledger = open();
    EXPECT_EQ(ledger->decision("a", scanA), std::nullopt);
    EXPECT_EQ(ledger->decision("a", scanB), std::nullopt);
    EXPECT_EQ(ledger->decision("b", scanA), ScanDecision{AckResult::duplicate});
    EXPECT_EQ(ledger->decision("b", scanB), ScanDecision{AckResult::logged});
    EXPECT_EQ(ledger->decision("c", scanC), (ScanDecision{AckResult::rejected, AckReason::paused}));

    EXPECT_EQ(readFile(folder / journal), "");
    // b/A keeps the age of its first line.
    EXPECT_EQ(readLines(folder / snapshot),
              (std::vector<std::string>{
                  recordLine("b", scanA, R"({"result":"duplicate"})"),
                  recordLine("b", scanB, R"({"result":"logged"})"),
                  recordLine("c", scanC, R"({"result":"rejected","reason":"paused"})"),
              }));
}

TEST_F(FileScanLedgerTest, CountsEachUnreadableLineOnceAndDropsThem) {
    const std::string unreadable[] = {
        "not json",
        R"({"scan":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","decision":{"result":"typed"}})", // no device
        R"({"device":"a","scan":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",                  // no decision
        R"({"device":"a","decision":{"result":"typed"}})",                                  // no scan
        R"({"device":"a","remove":false})",
        // a kind of line from a newer version
        R"({"device":"a","scan":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","archived":{"at":1}})",
        R"({"device":"a","handover":true})",
        R"({"device":"a","scan":"not-a-uuid","decision":{"result":"typed"}})",
        R"({"device":"a","scan":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","decision":{"result":"lost"}})",
        R"({"device":7,"remove":true})",
        R"(["a"])",
        "   ",
    };
    std::string snapshotText = "\n" + recordLine("a", scanA, R"({"result":"typed"})") + "\n\n";
    std::string journalText;
    for (std::size_t i = 0; i < std::size(unreadable); ++i) {
        (i % 2 == 0 ? snapshotText : journalText) += unreadable[i] + "\n\n";
    }
    // A last line without its line feed still reads; a lower-case id is still the id.
    journalText +=
        R"({"decision":{"result":"logged"},"scan":"0d0a1b2c-3d4e-4f50-8162-738495a6b7c8","device":"a"})";
    prepare(snapshotText, journalText);

    {
        testing::LogCapture logs;
        auto ledger = open();
        EXPECT_EQ(logs.messages("ledger"), std::vector<std::string>{"ignored 12 unreadable ledger lines"});
        ASSERT_EQ(logs.records().size(), 1u);
        EXPECT_EQ(logs.records()[0].level, LogLevel::notice);
        EXPECT_EQ(ledger->decision("a", scanA), typed);
        EXPECT_EQ(ledger->decision("a", scanB), ScanDecision{AckResult::logged});
    }
    testing::LogCapture logs;
    open();
    EXPECT_TRUE(logs.messages("ledger").empty());
}

// Lines are read from the parser's events; they must read exactly as decoding the JSON value
// would, repeated keys and nested values of no interest included.
TEST(FileScanLedgerLine, ReadsAsTheDecodedValueWould) {
    using Line = FileScanLedger::Line;
    const std::string a = scanA.description();
    struct Case {
        std::string text;
        std::optional<Line> line;
    } cases[] = {
        {R"({"device":"d","scan":")" + a +
             R"(","decision":{"result":"rejected","reason":"tooLong","detail":"over 512"}})",
         Line{"d", scanA, tooLong, std::nullopt}},
        {R"({"remove":true,"device":"d"})", Line{"d", std::nullopt, std::nullopt, true}},
        {R"({"device":"d","remove":false})", Line{"d", std::nullopt, std::nullopt, false}},
        {R"({"device":"d","scan":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})",
         Line{"d", scanA, std::nullopt, std::nullopt}},
        {R"({"device":"d","scan":")" + a + R"(","handover":true})",
         Line{"d", scanA, std::nullopt, std::nullopt, true}},
        {R"({"handover":false,"scan":")" + a + R"(","device":"d"})",
         Line{"d", scanA, std::nullopt, std::nullopt, false}},
        {R"({"device":"d","scan":")" + a + R"(","handover":"yes"})", std::nullopt},
        // The last of repeated keys counts.
        {R"({"device":5,"device":"d","remove":"yes","remove":true})",
         Line{"d", std::nullopt, std::nullopt, true}},
        {R"({"device":"d","device":null,"remove":true})", std::nullopt},
        {R"({"device":"d","decision":{"result":"typed"},"decision":null})",
         Line{"d", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"device":"d","decision":{"result":"typed"},"decision":{"reason":"paused"}})", std::nullopt},
        {R"({"device":"d","decision":{"result":"lost","result":"typed"}})",
         Line{"d", std::nullopt, typed, std::nullopt}},
        // Unknown keys are skipped whatever they hold, known names inside them included.
        {R"({"x":{"device":"e","y":[{"remove":true},[null]]},"device":"d","decision":{"z":{"result":"bad"},"result":"logged","reason":"someday","w":[1,2.5,"s",false]}})",
         Line{"d", std::nullopt, ScanDecision{AckResult::logged}, std::nullopt}},
        {R"({"device":"d","scan":null,"decision":null,"remove":null})",
         Line{"d", std::nullopt, std::nullopt, std::nullopt}},
        // A known key of the wrong kind spoils the whole line, a removal included.
        {R"({"device":"d","remove":true,"scan":"E621E1F8C36C-495A-93FC-0C247A3E6E5F-"})", std::nullopt},
        {R"({"device":"d","remove":true,"scan":7})", std::nullopt},
        {R"({"device":"d","remove":true,"decision":{"result":"typed","reason":3}})", std::nullopt},
        {R"({"device":"d","remove":true,"decision":{"result":"typed","detail":{}}})", std::nullopt},
        {R"({"device":"d","remove":true,"decision":{"result":["typed"]}})", std::nullopt},
        {R"({"device":"d","remove":true,"decision":"typed"})", std::nullopt},
        {R"({"device":"d","remove":1})", std::nullopt},
        {R"({"device":["d"],"remove":true})", std::nullopt},
        {R"({"device":{"name":"d"},"remove":true})", std::nullopt},
        // Not one JSON object.
        {R"({"device":"d","remove":true} {})", std::nullopt},
        {R"({"device":"d","remove":true)", std::nullopt},
        {R"(["d"])", std::nullopt},
        {R"("d")", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"{\"device\":\"\xC3\"}", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Line::decode(c.text), c.line) << c.text;
    }
}

TEST_F(FileScanLedgerTest, MissingFilesCountAsEmpty) {
    prepare(recordLine("a", scanA, R"({"result":"typed"})") + "\n", "");
    disk->remove(folder / journal);
    EXPECT_EQ(open()->decision("a", scanA), typed);
    disk->remove(folder / snapshot);
    disk->remove(folder / journal);
    EXPECT_EQ(open()->decision("a", scanA), std::nullopt);
}

// Compaction would write the snapshot from what was read: a file that is there but cannot be
// read stops the start instead, kept as it is, and once it reads again nothing is lost.
TEST_F(FileScanLedgerTest, AFileThatCannotBeReadFailsTheStartAndIsKept) {
    const std::string snapshotText = recordLine("a", scanA, R"({"result":"typed"})") + "\n";
    const std::string journalText = recordLine("a", scanB, R"({"result":"logged"})") + "\n";
    const Fault faults[] = {
        {Call::open, snapshot, EACCES},
        {Call::read, snapshot, EIO},
        {Call::open, journal, EACCES},
        {Call::read, journal, EIO},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.describe());
        prepare(snapshotText, journalText);
        disk->inject(fault);
        try {
            open();
            ADD_FAILURE() << "the start went on without the file";
        } catch (const UnreadableLedgerFile& error) {
            EXPECT_EQ(error.code().value(), fault.error);
            EXPECT_EQ(error.file(), folder / fault.path);
            EXPECT_TRUE(error.regularFile());
            EXPECT_NE(std::string(error.what()).find((folder / fault.path).string()), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(readFile(folder / snapshot), snapshotText);
        EXPECT_EQ(readFile(folder / journal), journalText);

        disk->clearFaults();
        auto ledger = open();
        EXPECT_EQ(ledger->decision("a", scanA), typed);
        EXPECT_EQ(ledger->decision("a", scanB), ScanDecision{AckResult::logged});
    }
}

// What the first start makes (the folder and its parents, both files) is in its folder on the
// disk before a decision is recorded into it.
TEST_F(FileScanLedgerTest, WhatTheFirstStartMakesOutlivesAPowerCut) {
    folder = root / "new" / "app" / "Ledger";
    open()->record("d", scanA, typed);
    disk = disk->afterPowerCut();
    EXPECT_EQ(open()->decision("d", scanA), typed);
}

// The journal is emptied only once the new snapshot's name is on the disk: a folder sync that
// fails stops the compaction and the journal keeps every line.
TEST_F(FileScanLedgerTest, AFolderSyncThatFailsKeepsTheJournal) {
    auto ledger = open(2);
    ledger->record("d", scanA, typed);
    disk->inject({Call::fsync, folder.string(), EIO});
    {
        testing::LogCapture logs;
        ledger->record("d", scanB, typed); // compaction is due and fails
        EXPECT_EQ(logs.messages("ledger"),
                  std::vector<std::string>{"ledger compaction failed: could not flush the ledger folder \"" +
                                           folder.string() + "\": Input/output error (code 5)"});
    }
    EXPECT_EQ(readLines(folder / journal).size(), 2u);
    disk = disk->afterPowerCut();
    ledger = open();
    EXPECT_EQ(ledger->decision("d", scanA), typed);
    EXPECT_EQ(ledger->decision("d", scanB), typed);
}

TEST_F(FileScanLedgerTest, CompactsAtTheThresholdAppend) {
    auto ledger = open(FileScanLedger::defaultCompactionThreshold);
    for (std::uint32_t n = 0; n < 2047; ++n) {
        ledger->record("d", numbered(n), typed);
    }
    EXPECT_EQ(readLines(folder / journal).size(), 2047u);
    EXPECT_EQ(readFile(folder / snapshot), "");

    ledger->record("d", numbered(2047), typed);
    EXPECT_EQ(readFile(folder / journal), "");
    EXPECT_EQ(readLines(folder / snapshot).size(), 2048u);

    // The count starts again from zero.
    ledger->forget("d");
    EXPECT_EQ(readLines(folder / journal).size(), 1u);
    EXPECT_EQ(readLines(folder / snapshot).size(), 2048u);
}

TEST_F(FileScanLedgerTest, CompactionTightensFilesTo0600) {
    auto ledger = open(2);
    disk->setMode(folder / journal, 0644);
    writeFile(folder / temporary, "left over");
    disk->setMode(folder / temporary, 0644);
    ledger->record("d", scanA, typed);
    EXPECT_EQ(permissions(folder / journal), 0644u);
    ledger->record("d", scanB, typed);
    EXPECT_EQ(permissions(folder / journal), 0600u);
    EXPECT_EQ(permissions(folder / snapshot), 0600u);
    EXPECT_EQ(readLines(folder / snapshot).size(), 2u);
}

// ---- links and owners ----

TEST_F(FileScanLedgerTest, RefusesAFolderThatIsASymbolicLink) {
    fs::path target = root / "elsewhere";
    disk->makeDirectories(target);
    disk->symlink(target, folder);
    try {
        open();
        FAIL() << "a linked folder was accepted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
        EXPECT_NE(std::string(error.what()).find("is a symbolic link"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(disk->tree(target).empty());

    disk->remove(folder);
    disk->symlink(root / "missing", folder);
    EXPECT_THROW(open(), std::system_error);
    EXPECT_FALSE(disk->present(root / "missing"));
}

TEST_F(FileScanLedgerTest, RefusesAFolderOfAnotherUser) {
    disk->makeDirectories(folder);
    disk->setMode(folder, 0755);
    disk->setOwner(folder, 65534);
    try {
        open();
        FAIL() << "a folder of another user was accepted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_not_permitted);
        EXPECT_NE(std::string(error.what()).find("belongs to another user"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(permissions(folder), 0755u);
    EXPECT_TRUE(disk->tree(folder).empty());
}

// Links inside the folder are never followed: a linked snapshot is replaced, not written
// through, and a linked journal stops the start.
TEST_F(FileScanLedgerTest, NeverFollowsLinksInsideTheFolder) {
    fs::path outside = root / "outside.jsonl";
    writeFile(outside, recordLine("a", scanA, R"({"result":"typed"})") + "\n");
    disk->makeDirectories(folder);
    disk->symlink(outside, folder / snapshot);
    {
        auto ledger = open();
        EXPECT_EQ(ledger->decision("a", scanA), std::nullopt);
        EXPECT_TRUE(disk->contents(folder / snapshot)); // a file of its own now
    }
    EXPECT_EQ(readLines(outside).size(), 1u);

    disk->remove(folder / journal);
    disk->symlink(outside, folder / journal);
    EXPECT_THROW(open(), std::system_error);
    EXPECT_EQ(readLines(outside).size(), 1u);
}

// A FIFO in a file's place would hold the start up for ever: one at the snapshot's name is
// replaced like a link, one at the journal's name stops the start.
TEST_F(FileScanLedgerTest, AFifoInAFilesPlaceNeverHoldsUpTheStart) {
    disk->mkfifo(folder / snapshot);
    open()->record("d", scanA, typed);
    EXPECT_TRUE(disk->contents(folder / snapshot));

    disk->remove(folder / journal);
    disk->mkfifo(folder / journal);
    EXPECT_THROW(open(), std::system_error);
    EXPECT_EQ(disk->hangs(), std::vector<std::string>{});
}

TEST_F(FileScanLedgerTest, FolderThatCannotBeMadeFailsTheStart) {
    writeFile(root / "file", "");
    folder = root / "file" / "Ledger";
    EXPECT_THROW(open(), std::system_error);
    folder = root / "Ledger";
    disk->inject({Call::fchmod, folder.string(), EPERM});
    EXPECT_THROW(open(), std::system_error);
}

// ---- failed appends ----

TEST_F(FileScanLedgerTest, FailedAppendLeavesTheJournalAsItWasAndKeepsTheChangeInMemory) {
    struct Case {
        const char* what;
        Fault fault;
        int code;
    } cases[] = {
        {"lseek", {Call::lseek, journal, EBADF}, EBADF},
        {"write", {Call::write, journal, ENOSPC}, ENOSPC},
        {"short write", {Call::write, journal, ENOSPC, 0, false, true}, ENOSPC},
        {"fsync", {Call::fsync, journal, EIO}, EIO},
        {"no errno", {Call::write, journal, 0}, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk->remove(folder);
        auto ledger = open();
        ledger->record("d", scanA, typed);
        const std::string before = readFile(folder / journal);

        disk->inject(c.fault);
        try {
            ledger->record("d", scanB, tooLong);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::error_code(c.code, std::generic_category()));
            EXPECT_NE(std::string(error.what()).find((folder / journal).string()), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(readFile(folder / journal), before);
        EXPECT_EQ(ledger->decision("d", scanB), tooLong);

        // The ledger works on; the next line that must last writes the snapshot again, with the
        // decision whose own write failed.
        ledger->record("d", scanC, typed);
        ledger.reset();
        ledger = open();
        EXPECT_EQ(ledger->decision("d", scanA), typed);
        EXPECT_EQ(ledger->decision("d", scanB), tooLong);
        EXPECT_EQ(ledger->decision("d", scanC), typed);
    }
}

TEST_F(FileScanLedgerTest, FailedForgetThrowsAndStillForgets) {
    auto ledger = open();
    ledger->record("d", scanA, typed);
    disk->inject({Call::fsync, journal, EIO});
    EXPECT_THROW(ledger->forget("d"), std::system_error);
    EXPECT_EQ(ledger->decision("d", scanA), std::nullopt);
    EXPECT_EQ(readLines(folder / journal).size(), 1u);
}

TEST_F(FileScanLedgerTest, InterruptedWritesAreRetried) {
    auto ledger = open();
    disk->inject({Call::write, journal, EINTR});
    ledger->record("d", scanA, typed);
    EXPECT_EQ(disk->count(Call::write, journal), 2);
    EXPECT_EQ(readLines(folder / journal).size(), 1u);
}

// ---- failed compactions ----

// A compaction after a change fails quietly for the caller: it is logged, and the ledger keeps
// every decision, now and after a restart.
TEST_F(FileScanLedgerTest, FailedCompactionIsLoggedAndTheLedgerWorksOn) {
    // Each line names the whole path, which a person can look for.
    const auto at = [&](const std::string& name) { return "\"" + (folder / name).string() + "\""; };
    struct Case {
        Fault fault;
        std::string log;
    } cases[] = {
        {{Call::open, temporary, EACCES},
         "could not open " + at(temporary) + ": Permission denied (code 13)"},
        {{Call::fchmod, temporary, EPERM},
         "could not set the permissions of " + at(temporary) + ": Operation not permitted (code 1)"},
        {{Call::write, temporary, ENOSPC, 0, false, true},
         "could not write " + at(temporary) + ": No space left on device (code 28)"},
        {{Call::fsync, temporary, EIO}, "could not flush " + at(temporary) + ": Input/output error (code 5)"},
        {{Call::rename, temporary, EXDEV},
         "could not rename " + at(temporary) +
             " to ledger-snapshot.jsonl: Invalid cross-device link (code 18)"},
        {{Call::open, journal, EMFILE}, "could not open " + at(journal) + ": Too many open files (code 24)"},
        {{Call::fsync, journal, EIO, 1}, "could not flush " + at(journal) + ": Input/output error (code 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        disk->remove(folder);
        auto ledger = open(3);
        ledger->record("d", numbered(1), typed);
        ledger->record("d", numbered(2), typed);

        testing::LogCapture logs;
        disk->inject(c.fault);
        ledger->record("d", numbered(3), typed); // the third append: compaction is due and fails
        EXPECT_EQ(logs.messages("ledger"), std::vector<std::string>{"ledger compaction failed: " + c.log});
        ASSERT_EQ(logs.records().size(), 1u);
        EXPECT_EQ(logs.records()[0].level, LogLevel::error);

        // The count starts again: the next attempt comes three appends later, and succeeds.
        ledger->record("d", numbered(4), typed);
        ledger->record("d", numbered(5), typed);
        EXPECT_NE(readFile(folder / journal), "");
        ledger->record("d", numbered(6), typed);
        EXPECT_EQ(readFile(folder / journal), "");
        EXPECT_EQ(readLines(folder / snapshot).size(), 6u);
        ledger->record("d", numbered(7), typed);

        ledger.reset();
        ledger = open();
        for (std::uint32_t n = 1; n <= 7; ++n) {
            EXPECT_EQ(ledger->decision("d", numbered(n)), typed) << n;
        }
    }
}

TEST_F(FileScanLedgerTest, FailedCompactionAtStartFailsTheStartAndKeepsTheFiles) {
    // A snapshot is written in pieces of 64 KiB: 3,000 lines take several.
    std::string many;
    for (std::uint32_t n = 0; n < 3000; ++n) {
        many += recordLine("a", numbered(n), R"({"result":"typed"})") + "\n";
    }
    struct Case {
        const char* what;
        std::string lines;
        Fault fault;
    } cases[] = {
        {"rename", recordLine("a", scanA, R"({"result":"typed"})") + "\n", {Call::rename, temporary, EIO}},
        {"a later piece", many, {Call::write, temporary, ENOSPC, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk->remove(folder);
        prepare(c.lines, c.lines);
        disk->inject(c.fault);
        EXPECT_THROW(open(), std::system_error);
        EXPECT_EQ(readFile(folder / snapshot), c.lines);
        EXPECT_EQ(readFile(folder / journal), c.lines);

        open();
        EXPECT_EQ(readFile(folder / snapshot), c.lines);
        EXPECT_EQ(readFile(folder / journal), "");
    }
}

} // namespace
} // namespace vantorel
