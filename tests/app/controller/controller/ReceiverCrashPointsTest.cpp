// The receiver whole under a power cut at every step: the ledger, the scan log and the CSV log
// on one disk, driven by the controller as a phone's scans drive it, with Clear Log, the log's
// cap, saves and a restart, and the ledger's disk failing in the run (a decision's write out of
// space, failing or cut short, a note's sync failing) before Clear Log and the cap. After each
// cut the phone sends again every scan whose answer it may have missed: a scan that was answered
// `typed` is answered `typed` again and never typed twice, is once in the log unless cleared (a
// Clear Log that returned never comes back), and its row once in its month's CSV file.

#include "app/history/CSVLogger.h"
#include "app/history/StateDocument.h"

#include "../loopback/LoopbackController.h"
#include "ControllerFixture.h"
#include "support/CrashPointExplorer.h"
#include "support/LogCapture.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <QCoreApplication>

#include <algorithm>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

const std::string home = "/home/u";
const std::filesystem::path support = home + "/.local/share/app";
const std::string csvFolder = home + "/Documents/Scans";
// Entries an earlier run left: the log is two short of its cap.
constexpr std::size_t earlierEntries = PersistedState::maxLogEntries - 2;

// A scan the phone sent, and what it heard.
struct Sent {
    ScanItem item;
    std::optional<ScanDecision> heard;
    std::optional<LogEntry> entry; // as the log kept it when the answer came
    bool hasRow = true;            // an earlier run's entry has none in this CSV folder
};

// What the workload promised by a call count.
struct Promise {
    // Cleared: gone from the log once Clear Log was saved; clearing: in it or gone, until then.
    enum class Kind { answered, clearing, cleared } kind = Kind::answered;
    std::size_t scan = 0; // index into the scans sent
};

// One run of the receiver on a disk: the controller with an editor in front, whose scans are
// typed by a recording executor.
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<FileSystem> disk) {
        AppSettings settings;
        settings.csvFolderPath = csvFolder;
        settings.welcomeCompleted = true;
        SettingsStore(defaults_).save(settings);
        ControllerServices services;
        services.defaults = defaults_;
        services.supportDirectory = support;
        services.fileSystem = std::move(disk);
        services.computerName = "Workbench";
        services.accessibilityTrusted = [] { return true; };
        services.deviceStorage = std::make_shared<InMemoryDeviceStorage>(std::vector{phone()});
        services.scheduler = std::make_shared<ManualScheduler>();
        services.stateTimeline = timeline_;
        services.clock = clock_;
        services.hud = std::make_shared<RecordingHUD>(events_);
        services.sound = std::make_shared<RecordingSound>(events_);
        services.activities = std::make_shared<FakeActivities>();
        services.desktop = std::make_shared<EditorInFront>();
        services.keyboardLayouts = std::make_shared<FakeLayouts>();
        services.keyPoster = std::make_shared<FakePoster>();
        services.pasteboard = std::make_shared<FakePasteboard>();
        services.notices = std::make_shared<FakeNotices>();
        services.outputClock = std::make_shared<ManualClock>();
        services.outputExecutor = executor_;
        controller_ = std::make_unique<ReceiverController>(std::move(services));
    }

    static TrustedDevice phone() { return makeDevice("Phone", 7); }

    // Storage preparation as launch does it; false when the start gave up.
    bool start() {
        if (!controller_->prepareStorage()) {
            return false;
        }
        handlers_ = controller_->serverHandlers();
        // The start's repair of the rows runs off the GUI thread.
        controller_->csvLogger().flush();
        settle();
        return true;
    }

    // The server's order for one scan: a recorded decision answers it; a scan handed over
    // before a stop is refused untyped; else it is noted, handed to the app, and its decision
    // recorded before the phone hears it.
    ScanDecision send(const ScanItem& item) {
        ScanLedger& ledger = *controller_->ledger();
        const std::string device = phone().id();
        if (const std::optional<ScanDecision> recorded = ledger.decision(device, item.id)) {
            return *recorded;
        }
        if (ledger.handedOver(device, item.id)) {
            const ScanDecision unknown{AckResult::logged, AckReason::receiverError};
            ledger.record(device, item.id, unknown);
            return unknown;
        }
        try {
            ledger.noteHandOver(device, item.id);
        } catch (const std::exception&) {
        }
        asio::io_context io;
        std::future<ScanDecision> answer =
            asio::co_spawn(io, handlers_.handleScan(item, phone(), {}), asio::use_future);
        std::thread network([&] { io.run(); });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (answer.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
            settle();
        }
        network.join();
        settle();
        const ScanDecision decision = answer.get();
        try {
            ledger.record(device, item.id, decision);
        } catch (const std::exception&) {
        }
        if (ledger.handedOver(device, item.id)) {
            ledger.withdrawHandOver(device, item.id);
        }
        return decision;
    }

    // The rows' delay over, and the save's.
    void writeRows() { controller_->csvLogger().flush(); }
    void save() {
        timeline_->manual.advance(1h);
        controller_->stateStore().flush();
    }
    // Returns once the window shows the log cleared.
    void clearLog() {
        controller_->clearLog();
        controller_->stateStore().flush();
        settle();
        EXPECT_TRUE(controller_->recentLog().empty());
    }
    // A stop through the app's quit path.
    void quit() { controller_->terminate(); }

    ReceiverController& controller() { return *controller_; }
    std::vector<std::string> typed() const { return executor_->typed(); }
    FakeControllerClock& clock() { return *clock_; }

    static void settle() { QCoreApplication::processEvents(); }

  private:
    EventLog events_;
    std::shared_ptr<InMemorySettingsBackingStore> defaults_ = std::make_shared<InMemorySettingsBackingStore>();
    std::shared_ptr<RecordingTimeline> timeline_ = std::make_shared<RecordingTimeline>(events_);
    std::shared_ptr<FakeControllerClock> clock_ = std::make_shared<FakeControllerClock>();
    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>();
    std::unique_ptr<ReceiverController> controller_;
    ReceiverHandlers handlers_;
};

ScanItem scanOf(const std::string& code) {
    ScanItem item;
    item.id = Uuid::random();
    item.code = code;
    item.symbology = "ean13";
    item.quantity = 1;
    return item;
}

// The log an earlier run left, all of it in the state file; its oldest entry's scan is `oldest`.
std::string earlierState(const Uuid& oldest) {
    PersistedState state;
    const FakeControllerClock clock;
    for (std::size_t i = 0; i < earlierEntries; ++i) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.scanId = i + 1 == earlierEntries ? oldest : Uuid::random();
        entry.date = LogEntry::wholeMilliseconds(clock.wall - 86400 - static_cast<double>(i));
        entry.deviceId = Receiver::phone().id();
        entry.deviceName = "Phone";
        entry.code = "earlier-" + std::to_string(i);
        entry.symbology = "ean13";
        entry.quantity = 1;
        state.log.push_back(entry);
    }
    return StateDocument::encode(state);
}

// Every file outside the app's data folder and the CSV folder, with its bytes.
std::map<std::string, std::optional<std::string>> elsewhere(const SimulatedFileSystem& disk) {
    std::map<std::string, std::optional<std::string>> files;
    for (const std::string& path : disk.tree()) {
        if (!path.starts_with(support.string() + "/") && !path.starts_with(csvFolder + "/")) {
            files.emplace(path, disk.contents(path));
        }
    }
    return files;
}

// The lines of each month's file in the CSV folder after its header, by file name.
std::map<std::string, std::vector<std::string>> csvRows(const SimulatedFileSystem& disk, bool faulted,
                                                         std::vector<std::string>& broken) {
    std::map<std::string, std::vector<std::string>> rows;
    const std::string header = CSVLogger::headerData();
    for (const std::string& path : disk.tree(csvFolder)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (!name.starts_with("scans-") || !name.ends_with(".csv")) {
            continue;
        }
        const std::string bytes = disk.contents(path).value_or("");
        if (bytes.find('\0') != std::string::npos && !faulted) {
            broken.push_back(name + " holds NUL bytes");
        }
        if (!bytes.empty() && !bytes.starts_with(header) && !faulted) {
            broken.push_back(name + " does not start with the header");
        }
        std::vector<std::string>& lines = rows[name];
        for (std::size_t start = bytes.starts_with(header) ? header.size() : 0; start < bytes.size();) {
            const std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1);
            lines.push_back(bytes.substr(start, end + 1 - start));
            start = end + 1;
        }
    }
    return rows;
}

TEST(ReceiverCrashPoints, AScanAnsweredTypedIsAnsweredSoAgainAndOnceInTheLogAndTheCSV) {
    LogCapture quiet; // failures under faults are logged
    auto disk = std::make_shared<SimulatedFileSystem>();
    disk->makeDirectories(home + "/.local/share", 0755);
    disk->makeDirectories(home + "/Documents", 0755);
    disk->writeFile(home + "/Documents/notes.txt", "mine");
    disk->makeDirectories(support.string());
    // The earlier run was stopped between typing its oldest scan and settling its note: only
    // the entry settles it, until the start does.
    const ScanItem oldest = scanOf("earlier-" + std::to_string(earlierEntries - 1));
    disk->writeFile((support / "state.json").string(), earlierState(oldest.id));
    // And killed with three newer entries in the journal alone: the first start's replay pushes
    // the oldest out of the log, and only that entry settles its scan's note.
    {
        std::string journal;
        const FakeControllerClock clock;
        for (int i = 0; i < 3; ++i) {
            LogEntry entry;
            entry.id = Uuid::random();
            entry.scanId = Uuid::random();
            entry.date = LogEntry::wholeMilliseconds(clock.wall - 3600 + i);
            entry.deviceId = Receiver::phone().id();
            entry.deviceName = "Phone";
            entry.code = "journaled-" + std::to_string(i);
            entry.symbology = "ean13";
            entry.quantity = 1;
            journal += StateDocument::encodeJournalLine(entry, std::nullopt, false) + "\n";
        }
        disk->writeFile((support / "state.journal").string(), journal);
    }
    disk->makeDirectories((support / "Ledger").string());
    disk->writeFile((support / "Ledger" / FileScanLedger::snapshotName).string(),
                    R"({"device":")" + Receiver::phone().id() + R"(","scan":")" + oldest.id.description() +
                        R"(","handover":true})" + "\n");
    const auto before = elsewhere(*disk);

    std::vector<Sent> sent;
    std::mutex sentLock;
    Promises<Promise> promises(*disk);
    const TimeZone zone = FakeControllerClock().zone;

    const auto workload = [&](const CrashPointExplorer::Disk& on) {
        using Call = SimulatedFileSystem::Call;
        using Fault = SimulatedFileSystem::Fault;
        const std::string ledgerJournal(FileScanLedger::journalName);
        auto run = std::make_unique<Receiver>(on);
        {
            std::lock_guard guard(sentLock);
            sent.push_back(Sent{oldest, ScanDecision{AckResult::typed}, std::nullopt, false});
        }
        promises.add(Promise{Promise::Kind::clearing, 0}); // leaves with the cap
        // The start cannot settle the oldest scan's note: the ledger's disk is full until the
        // snapshot's rename, which the start's first compaction alone gets through.
        on->inject(Fault{Call::write, ledgerJournal, ENOSPC, 0, true});
        on->inject(Fault{Call::rename, std::string(FileScanLedger::temporarySnapshotName), ENOSPC, 1});
        ASSERT_TRUE(run->start());
        on->clearFaults();
        std::vector<std::size_t> shown; // answered scans the log shows now
        const auto scan = [&](const std::string& code) {
            std::size_t index = 0;
            {
                std::lock_guard guard(sentLock);
                index = sent.size();
                sent.push_back(Sent{scanOf(code), std::nullopt, std::nullopt});
            }
            const ScanDecision heard = run->send(sent[index].item);
            const std::vector<LogEntry>& log = run->controller().persisted().log;
            const auto entry = std::find_if(log.begin(), log.end(), [&](const LogEntry& kept) {
                return kept.scanId == sent[index].item.id;
            });
            {
                std::lock_guard guard(sentLock);
                sent[index].heard = heard;
                if (entry != log.end()) {
                    sent[index].entry = *entry;
                }
            }
            EXPECT_EQ(heard.result, AckResult::typed) << code;
            promises.add(Promise{Promise::Kind::answered, index});
            shown.push_back(index);
            run->clock().advance(1s);
        };

        scan("4006381333931"); // makes the ledger, the journal, the CSV folder and March's file
        scan("4006381333948"); // the log at its cap
        run->writeRows();
        scan("4006381333955"); // the oldest earlier entry goes
        run->save();
        scan("4006381333962");
        run->writeRows();

        // Once the window shows the log empty, however soon, the entries never come back.
        const auto clearLog = [&] {
            for (const std::size_t clearing : shown) {
                promises.add(Promise{Promise::Kind::clearing, clearing});
            }
            std::vector<std::size_t> clearing = std::exchange(shown, {});
            const auto cleared = [&] {
                for (const std::size_t index : std::exchange(clearing, {})) {
                    promises.add(Promise{Promise::Kind::cleared, index});
                }
            };
            const QMetaObject::Connection shownEmpty =
                QObject::connect(&run->controller(), &ReceiverController::recentLogChanged, [&] {
                    if (run->controller().recentLog().empty()) {
                        cleared();
                    }
                });
            run->clearLog();
            QObject::disconnect(shownEmpty);
            cleared();
            run->save();
        };

        // The ledger's disk fails the sync of a scan's note or the decision's write of a scan
        // (out of space, an error, cut short); the disk is mended before the next. The failed
        // sync may have lost the lines before the note too: Clear Log follows at once, before
        // another failure could make the ledger write its snapshot again anyway.
        const auto failing = [&](const std::string& code, const Fault& fault) {
            on->inject(fault);
            scan(code);
            on->clearFaults();
        };
        failing("4006381334020", Fault{Call::fsync, ledgerJournal, EIO});
        clearLog();
        failing("4006381333993", Fault{Call::write, ledgerJournal, ENOSPC, 1});
        failing("4006381334006", Fault{Call::write, ledgerJournal, EIO, 1});
        failing("4006381334013", Fault{Call::write, ledgerJournal, ENOSPC, 1, false, true});

        // Clear Log right after a scan whose row was written: the save lets its journal line go
        // with the entry, and no other write to the ledger follows for a while.
        scan("4006381333979");
        run->writeRows();
        clearLog();
        scan("4006381333986");
        run->writeRows();

        // A month's end, then a restart through the quit path.
        run->clock().advance(std::chrono::hours(24 * 18));
        scan("5012345678900");
        run->quit();
        run = std::make_unique<Receiver>(on);
        run->clock().advance(std::chrono::hours(24 * 18));
        ASSERT_TRUE(run->start());
        scan("5012345678917");
        run->writeRows();
        scan("5012345678924"); // its row still to write when the app is killed
        run.reset();
    };

    std::map<std::string, std::map<std::size_t, AckResult>> heardInFaultedStarts;
    const auto checker = [&](const CrashPointExplorer::Disk& on, const CrashPointExplorer::Attempt& attempt,
                             std::vector<std::string>& broken) {
        Receiver run(on);
        if (!run.start()) {
            if (!attempt.faulted) {
                broken.push_back("the start gave up");
            }
            return;
        }
        std::map<std::size_t, Promise::Kind> answered; // scans promised, and how far cleared
        for (const Promise& promise : promises.madeBy(attempt.operation)) {
            Promise::Kind& kind = answered[promise.scan];
            kind = std::max(kind, promise.kind);
        }
        std::vector<Sent> scans;
        {
            std::lock_guard guard(sentLock);
            scans = sent;
        }
        // The phone's resends: its answer may have been lost with the power. A start with a fault
        // may answer one otherwise, but not type it; what the phone heard then it hears after.
        std::map<std::size_t, AckResult>& heard = heardInFaultedStarts[attempt.crash + " | " + attempt.fault];
        for (const auto& [index, kind] : answered) {
            const ScanDecision again = run.send(scans[index].item);
            if (attempt.faulted) {
                heard.emplace(index, again.result);
                continue;
            }
            // A power cut may take the answer a faulted start recorded without a sync.
            const auto before = heard.find(index);
            if (again.result != AckResult::typed && (before == heard.end() || again.result != before->second)) {
                broken.push_back("the resend of " + scans[index].item.code + " was answered " +
                                 std::string(RawValues<AckResult>::names[static_cast<std::size_t>(again.result)]) +
                                 ", not as it was typed");
            }
        }
        if (!run.typed().empty()) {
            broken.push_back(std::to_string(run.typed().size()) + " scans answered before were typed again");
        }
        run.writeRows();
        run.save();

        const std::vector<LogEntry>& log = run.controller().persisted().log;
        std::map<std::string, std::vector<std::string>> rows = csvRows(*on, attempt.faulted, broken);
        std::map<std::string, std::size_t> known; // rows of scans sent by then, by file and row
        for (std::size_t index = 0; index < scans.size(); ++index) {
            if (scans[index].entry) {
                const LogEntry& entry = *scans[index].entry;
                known[CSVLogger::fileName(entry.date, zone) + " " +
                      CSV::line(CSVLogger::row(entry, zone), CSVLogger::options())] = index;
            }
        }
        for (const auto& [index, kind] : answered) {
            const Sent& scan = scans[index];
            const auto inLog = std::count_if(log.begin(), log.end(), [&](const LogEntry& entry) {
                return entry.scanId == scan.item.id;
            });
            const long least = kind == Promise::Kind::answered && !attempt.faulted ? 1 : 0;
            // A start that cannot read the state file may show a cleared entry its journal kept.
            const long most = kind == Promise::Kind::cleared && !attempt.faulted ? 0 : 1;
            if (inLog < least || inLog > most) {
                broken.push_back(scan.item.code + (kind == Promise::Kind::cleared ? " (cleared)" : "") + " is " +
                                 std::to_string(inLog) + " times in the log");
            }
            if (!scan.hasRow) {
                continue;
            }
            if (!scan.entry) {
                broken.push_back(scan.item.code + " was answered but not logged");
                continue;
            }
            const std::string file = CSVLogger::fileName(scan.entry->date, zone);
            const std::string row = CSV::line(CSVLogger::row(*scan.entry, zone), CSVLogger::options());
            const auto count = std::count(rows[file].begin(), rows[file].end(), row);
            if (count > 1 || (count == 0 && !attempt.faulted)) {
                broken.push_back("the row of " + scan.item.code + " is " + std::to_string(count) + " times in " +
                                 file);
            }
        }
        // No row of a scan in another month's file.
        for (const auto& [file, lines] : rows) {
            for (const std::string& line : lines) {
                for (const auto& [where, index] : known) {
                    if (where.ends_with(" " + line) && !where.starts_with(file + " ")) {
                        broken.push_back(file + " holds the row of " + scans[index].item.code +
                                         ", of another month");
                    }
                }
            }
        }
        if (elsewhere(*on) != before) {
            broken.push_back("a file outside the data folder and the CSV folder changed");
        }
    };

    CrashPointExplorer::Options options;
    options.quickFaultedStarts = 150;
    const CrashPointExplorer::Report report = CrashPointExplorer(options).explore(disk, workload, checker);
    std::cout << report.summary(0) << "\n";
    EXPECT_TRUE(report.passed()) << report.summary();
}

} // namespace
} // namespace vantorel::testing
