/*
 * Drives a ReceiverController through the fixture and checks what a user or a phone would notice:
 * start values, change signals, the path of a recorded scan, timers, and the queries behind the
 * windows. A scan enters through record and leaves traces in the log, totals, state file, CSV,
 * HUD, sound and menu bar flash. Saves and cross-thread posts finish later, so tests advance the
 * timeline or flush the store, and process Qt events, before they look. The helpers below make
 * scans and outcomes, and a file system that can hold back its syncs.
 */
#include "ControllerFixture.h"

#include "app/history/StateStore.h"
#include "protocol/ledger/FileScanLedger.h"
#include "support/LogCapture.h"

#include "../../history/ForwardingFileSystem.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

// Gives a fresh random id at each call, so two scans with the same code are still different scans.
// The symbology is a fixed label and the code is not checked against it.
ScanItem scanOf(std::string code, bool isBatch = false) {
    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = std::move(code);
    scan.symbology = "ean13";
    scan.quantity = 1;
    scan.isBatch = isBatch;
    return scan;
}

// Holds every fsync while closed, as a slow disk does.
class GatedSyncs final : public ForwardingFileSystem {
  public:
    int fsync(int fd) override {
        std::unique_lock lock(mutex_);
        // Sets held_ before waiting, so a test can learn that a sync has really arrived. The wait
        // gives up the mutex, which lets open() get in.
        if (closed_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !closed_; });
        }
        // The real sync runs without the mutex, so a slow disk cannot block the test's own calls
        // to close and open.
        lock.unlock();
        return ForwardingFileSystem::fsync(fd);
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        // Held syncs and waitForOpen may wait on the one condition variable at the same time, so
        // all of them have to wake.
        changed_.notify_all();
    }
    // Returns false after 30 seconds instead of hanging. held_ is not reset, so after the first
    // held sync this answers true at once.
    bool waitForHeldSync() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_; });
    }
    bool waitForOpen(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return !closed_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool held_ = false;
};

// Makes an outcome aimed at "Editor" unless told otherwise, the name that later shows up in the
// HUD messages.
PipelineOutcome outcomeOf(AckResult result, std::optional<AckReason> reason = std::nullopt,
                          std::optional<std::string> target = std::string("Editor")) {
    PipelineOutcome outcome;
    outcome.decision = ScanDecision{result, reason, std::nullopt};
    outcome.targetName = std::move(target);
    return outcome;
}

// ---- construction

TEST_F(ControllerFixture, StartsFromTheStoredSettingsWithEveryOtherFieldAtItsDefault) {
    AppSettings stored;
    stored.paused = true;
    stored.maxScansPerSecond = 10;
    stored.maxCodeLength = 1024;
    stored.allowPeerToPeer = false;
    stored.outputMode = OutputMode::paste;
    // Has to come before the first controller() call, because the controller reads the stored
    // settings while it is constructed.
    storeSettings(stored);
    // Set before construction too, so both the runtime values and the controller's own flag must
    // start out false.
    trusted = false;

    ReceiverController& subject = controller();
    EXPECT_EQ(subject.settings(), stored);
    RuntimeState::Values values = subject.runtime().snapshot();
    EXPECT_TRUE(values.paused);
    EXPECT_EQ(values.configuration, OutputConfiguration(stored));
    EXPECT_FALSE(values.accessibilityTrusted);
    EXPECT_FALSE(values.receiverIssue);
    EXPECT_FALSE(values.selfTargetAllowed);

    EXPECT_EQ(subject.receiverStatus(), ReceiverStatus::stopped());
    EXPECT_EQ(subject.sidebarSelection(), SidebarItem::overview);
    EXPECT_EQ(subject.welcomeStep(), WelcomeStep::accessibility);
    EXPECT_EQ(subject.settingsTab(), SettingsTab::general);
    EXPECT_EQ(subject.csvWriteResult(), CSVWriteResult::written);
    EXPECT_EQ(subject.loginItemState(), LoginItem::State::disabled);
    EXPECT_TRUE(subject.hotKeyAvailable());
    EXPECT_FALSE(subject.accessibilityTrusted());
    EXPECT_TRUE(subject.inputSource().isASCIICapable);
    EXPECT_TRUE(subject.devices().empty());
    EXPECT_FALSE(subject.menuBarFlash());
    // The date comes from the fixture's clock: 09:26:53 UTC is 10:26:53 at UTC+1, still March 14.
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-14", 0, 0, 0}));
    // The dated, empty totals above are made for display; the persisted state stays blank until
    // something is recorded.
    EXPECT_EQ(subject.persisted(), PersistedState{});
    EXPECT_FALSE(subject.server());
    EXPECT_FALSE(subject.ledger());
    EXPECT_EQ(subject.computerName(), "Workbench");
    // rfind with position 0 can match at the start alone, so this is a prefix test. The next line
    // then leaves exactly four characters for the suffix.
    EXPECT_EQ(subject.serviceName().rfind("Vantorel-", 0), 0u);
    EXPECT_EQ(subject.serviceName().size(), std::string("Vantorel-").size() + 4);
    EXPECT_FALSE(std::filesystem::exists(folder / "state.json")) << "construction writes nothing";
}

// The pause is lifted in the controller's settings and in the runtime values. Reading the backing
// store through a second SettingsStore shows that the change was not written back, so a normal
// launch would start paused again.
TEST_F(ControllerFixture, ADevelopmentLaunchStartsUnpausedButLeavesTheStoredSettingAlone) {
    AppSettings stored;
    stored.paused = true;
    storeSettings(stored);
    debugLaunch = true;

    EXPECT_FALSE(controller().settings().paused);
    EXPECT_FALSE(controller().runtime().snapshot().paused);
    EXPECT_TRUE(SettingsStore(defaults).load().paused);
}

TEST_F(ControllerFixture, TheServerGetsTheUsersLimitsAndAFixedBurst) {
    AppSettings stored;
    stored.maxScansPerSecond = 10;
    stored.maxCodeLength = 2048;
    stored.allowPeerToPeer = false;
    storeSettings(stored);
    // An empty version must appear as "1.0.0" in the configuration expected below.
    appVersion.clear();

    ReceiverConfiguration expected("Workbench", controller().serviceName(), "1.0.0");
    expected.allowPeerToPeer = false;
    expected.maxCodeLength = 2048;
    expected.rateBurst = 20;
    expected.rateRefillPerSecond = 10.0;
    EXPECT_EQ(controller().serverConfiguration(), expected);
    // expected never sets the port or the session limit, so these two lines pin the defaults of
    // ReceiverConfiguration.
    EXPECT_EQ(expected.port, 52801);
    EXPECT_EQ(expected.maxSessions, 16);

    // With one scan per second the refill follows the setting and the burst stays at 20, so the
    // burst does not depend on the user's limit.
    stored.maxScansPerSecond = 1;
    controller().setSettings(stored);
    EXPECT_EQ(controller().serverConfiguration().rateBurst, 20);
    EXPECT_EQ(controller().serverConfiguration().rateRefillPerSecond, 1.0);
}

// ---- observation

TEST_F(ControllerFixture, AnEqualSettingsWriteDoesNothing) {
    ReceiverController& subject = controller();
    SignalCount changes(&subject, &ReceiverController::settingsChanged);
    // Taken before the equal write, so any change that leaks into the runtime values shows up as a
    // difference.
    const RuntimeState::Values before = subject.runtime().snapshot();

    subject.setSettings(subject.settings());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(subject.runtime().snapshot(), before);

    AppSettings paused = subject.settings();
    paused.paused = true;
    subject.setSettings(paused);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(subject.runtime().snapshot().paused) << "no server yet: the runtime values still follow";
    subject.setSettings(paused);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ControllerFixture, FieldsSignalOnlyRealChanges) {
    ReceiverController& subject = controller();
    // writeSame writes the value the field has from the start, and writeOther writes a new one.
    // The cases can share a controller because no two of them touch the same field.
    struct Case {
        const char* name;
        void (ReceiverController::*signal)();
        std::function<void()> writeSame;
        std::function<void()> writeOther;
    };
    const Case cases[] = {
        {"sidebar", &ReceiverController::sidebarSelectionChanged,
         [&] { subject.setSidebarSelection(SidebarItem::overview); },
         [&] { subject.setSidebarSelection(SidebarItem::log); }},
        {"receiver status", &ReceiverController::receiverStatusChanged,
         [&] { subject.setReceiverStatus(ReceiverStatus::stopped()); },
         [&] { subject.setReceiverStatus(ReceiverStatus::listening(52801)); }},
        {"connected hosts", &ReceiverController::connectedHostsChanged,
         [&] { subject.setConnectedHosts({}); },
         [&] {
             subject.setConnectedHosts({{"a", "10.0.0.2"}});
         }},
        {"addresses", &ReceiverController::networkAddressesChanged, [&] { subject.setNetworkAddresses({}); },
         [&] { subject.setNetworkAddresses({"192.168.1.20"}); }},
        {"flash", &ReceiverController::menuBarFlashChanged, [&] { subject.setMenuBarFlash(std::nullopt); },
         [&] { subject.setMenuBarFlash(MenuBarFlash::typed); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        SignalCount spy(&subject, item.signal);
        item.writeSame();
        EXPECT_EQ(spy.count(), 0);
        item.writeOther();
        // The second write of the new value must stay silent, so the two writes count as one
        // signal.
        item.writeOther();
        EXPECT_EQ(spy.count(), 1);
    }
    // The port is part of the status, so moving to another port counts as a change.
    EXPECT_NE(ReceiverStatus::listening(1), ReceiverStatus::listening(2));
}

// ---- recording

TEST_F(ControllerFixture, RecordingRunsItsStepsInOrder) {
    // The signal handlers below write to the list the fakes already use. That puts the
    // controller's signals and the calls to the HUD, sound and timeline into one order.
    ReceiverController& subject = controller();
    QObject::connect(&subject, &ReceiverController::recentLogChanged, [&] { events.push_back("log"); });
    QObject::connect(&subject, &ReceiverController::todayTotalsChanged, [&] { events.push_back("totals"); });
    QObject::connect(&subject, &ReceiverController::tryItCodeChanged, [&] { events.push_back("try-it"); });
    QObject::connect(&subject, &ReceiverController::menuBarFlashChanged, [&] { events.push_back("flash"); });
    TrustedDevice phone = makeDevice("Pixel", 1);
    // The target is the app itself, which is what sends the typed text on to the try-it field.
    PipelineOutcome outcome = outcomeOf(AckResult::typed, std::nullopt, std::string("Vantorel"));
    outcome.typedText = "4006381333931";

    subject.record(outcome, scanOf("4006381333931"), phone);

    // The log and the totals change before the save is scheduled, so the save includes this scan.
    // Feedback to the user comes after that.
    EXPECT_EQ(events, (EventLog{"log", "totals", "state save scheduled", "try-it", "hud", "sound", "flash"}));
    ASSERT_EQ(subject.recentLog().size(), 1u);
    const LogEntry& entry = subject.recentLog().front();
    EXPECT_EQ(entry.deviceId, phone.id());
    EXPECT_EQ(entry.deviceName, "Pixel");
    EXPECT_EQ(entry.targetApp, "Vantorel");
    EXPECT_EQ(entry.date, clock->wall);
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-14", 1, 0, 0}));
    EXPECT_EQ(subject.tryItCode(), "4006381333931");
    EXPECT_EQ(subject.menuBarFlash(), MenuBarFlash::typed);

    // The CSV row went to the default folder in the support folder, off the GUI thread.
    subject.csvLogger().flush();
    EXPECT_TRUE(std::filesystem::exists(folder / "Logs" / "scans-2026-03.csv"));
    // And the state file follows after its debounce.
    timeline->manual.advance(500ms);
    // The advance puts the save on the store's queue. Running an empty job through the same queue
    // returns once the save is done, so the file can be read.
    subject.stateStore().queue().sync([] {});
    // A second store on the same path reads the file itself and not the controller's memory.
    EXPECT_EQ(StateStore(folder / "state.json", 500ms).load().log, subject.recentLog());
}

// Records "code 0" to "code 500", which is 501 scans. The oldest falls out, so the log runs from
// 500 down to 1, while the day's total still counts all 501.
TEST_F(ControllerFixture, TheLogKeepsTheNewest500Entries) {
    AppSettings settings;
    settings.csvEnabled = false; // 501 synced appends only slow the test down
    storeSettings(settings);
    ReceiverController& subject = controller();
    TrustedDevice phone = makeDevice("Pixel", 1);
    for (int i = 0; i < 501; ++i) {
        subject.record(outcomeOf(AckResult::typed), scanOf("code " + std::to_string(i)), phone);
    }
    ASSERT_EQ(subject.recentLog().size(), 500u);
    EXPECT_EQ(subject.recentLog().front().code, "code 500");
    EXPECT_EQ(subject.recentLog().back().code, "code 1");
    EXPECT_EQ(subject.todayTotals().typed, 501);
}

// An entry is what settles its scan's hand-over note after a crash: before entries leave the
// log, the cap's oldest or all of them at Clear Log, the ledger keeps their decisions, while
// state.json still holds them.
TEST_F(ControllerFixture, EntriesLeavingTheLogHaveTheirDecisionsKeptFirst) {
    AppSettings settings;
    settings.csvEnabled = false;
    storeSettings(settings);
    ReceiverController& subject = controller();
    auto ledger = std::make_shared<RecordingLedger>();
    subject.setLedger(ledger);
    TrustedDevice phone = makeDevice("Pixel", 1);
    std::vector<ScanItem> scans;
    const auto record = [&](int i) {
        scans.push_back(scanOf("code " + std::to_string(i)));
        // The first scan gets a decision unlike the others, so the check on the first batch shows
        // that the entry's own result and reason were kept and not some fixed value.
        subject.record(outcomeOf(i == 0 ? AckResult::rejected : AckResult::typed,
                                 i == 0 ? std::optional(AckReason::blockedApp) : std::nullopt),
                       scans.back(), phone);
    };
    // Looks for the scan's id in the text of state.json, so it answers for the disk and not for
    // the log in memory.
    const auto saved = [&](const Uuid& scan) {
        std::ifstream file(folder / "state.json");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.find(scan.description()) != std::string::npos;
    };
    for (int i = 0; i < 500; ++i) {
        record(i);
    }
    // Brings the 500 entries to disk, so the first scan is in the file before anything pushes it
    // out.
    subject.stateStore().flush();
    std::vector<bool> savedWhileKept;
    // Runs in the middle of keepDecisions and notes whether the file still holds the entry. False
    // would mean that a crash at that moment could lose both the entry and its decision.
    ledger->whileKeeping = [&] { savedWhileKept.push_back(saved(scans.front().id)); };
    // The 501st scan: it pushes out scans[0] and so causes the first batch.
    record(500);
    subject.stateStore().flush();
    ASSERT_EQ(ledger->kept.size(), 1u) << "only the 501st pushes one out";
    EXPECT_EQ(ledger->kept[0], (std::vector<std::pair<Uuid, ScanDecision>>{
                                   {scans[0].id, ScanDecision{AckResult::rejected, AckReason::blockedApp}}}));
    // After the flush the file has caught up with the log, so the entry lives on in the ledger
    // alone.
    EXPECT_FALSE(saved(scans.front().id));

    // scans[0] is gone, so scans[1] is now the oldest entry and the one to look for.
    ledger->whileKeeping = [&] { savedWhileKept.push_back(saved(scans[1].id)); };
    subject.clearLog();
    subject.stateStore().flush();
    // The cleared log reaches the controller by a posted event, so events have to run before
    // recentLog is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(ledger->kept.size(), 2u);
    ASSERT_EQ(ledger->kept[1].size(), 500u);
    // The batch follows the log's order, newest first: scans[500] leads and scans[1] ends it.
    EXPECT_EQ(ledger->kept[1].front().first, scans[500].id);
    EXPECT_EQ(ledger->kept[1].back().first, scans[1].id);
    EXPECT_EQ(savedWhileKept, (std::vector<bool>{true, true})) << "kept before the save without them";
    EXPECT_FALSE(saved(scans[1].id));
    EXPECT_TRUE(subject.recentLog().empty());
}

// The ledger's file syncs hold its lock on the network thread; the GUI thread hands it the
// decisions of entries leaving the log, at the cap and at Clear Log, and never waits for it.
// The window sees the log cleared once the clear is saved.
TEST_F(ControllerFixture, EntriesLeavingTheLogNeverWaitForTheLedgersSyncs) {
    AppSettings settings;
    settings.csvEnabled = false;
    storeSettings(settings);
    ReceiverController& subject = controller();
    // The ledger is real and writes below the fixture's folder; just its syncs pass through the
    // gate.
    const auto gate = std::make_shared<GatedSyncs>();
    auto ledger = std::make_shared<FileScanLedger>(folder / "ledger", 1000, 2048, gate);
    subject.setLedger(ledger);
    TrustedDevice phone = makeDevice("Pixel", 1);
    for (int i = 0; i < 500; ++i) {
        // Fills the log to its limit while the gate is open, so one more scan is enough to push an
        // entry out.
        subject.record(outcomeOf(AckResult::typed), scanOf("code " + std::to_string(i)), phone);
    }
    subject.stateStore().flush();

    gate->close();
    // A scan's note on the network thread, its sync held up.
    std::thread network([&] { ledger->noteHandOver("another phone", Uuid::random()); });
    // From here on the other thread is known to be stuck inside its sync; without this wait the
    // test could pass before there was anything to wait for.
    ASSERT_TRUE(gate->waitForHeldSync());
    // Opens the gate at last, should the GUI thread wait for it.
    std::atomic<bool> givenUp = false;
    // If the GUI thread did wait for the ledger, the calls below would hang. After 30 seconds the
    // watchdog opens the gate, so the test fails with a message instead of never ending.
    std::thread watchdog([&] {
        if (!gate->waitForOpen(std::chrono::seconds(30))) {
            givenUp = true;
            gate->open();
        }
    });
    // Covers the first way out of the log, the limit: "code 0" leaves while the sync is held.
    subject.record(outcomeOf(AckResult::typed), scanOf("code 500"), phone);
    // Covers the second way, clearing, with the same sync still held.
    subject.clearLog();
    EXPECT_FALSE(givenUp) << "the GUI thread waited for the ledger's sync";
    QCoreApplication::processEvents();
    // The limit has kept the log at 500, "code 1" to "code 500". The clear must not show yet,
    // since its save waits behind the held ledger.
    EXPECT_EQ(subject.recentLog().size(), 500u) << "cleared in the window before it was saved";

    // Lets the sync finish, and with it the two handed-over batches. The watchdog sees the gate
    // open and ends without setting givenUp.
    gate->open();
    network.join();
    watchdog.join();
    subject.stateStore().flush();
    QCoreApplication::processEvents();
    EXPECT_TRUE(subject.recentLog().empty());
}

// Sends three scans through three HUD modes. The HUD count stays at 1 after the first scan, while
// the sounds and the day's counters go on, so the HUD mode silences the HUD alone.
TEST_F(ControllerFixture, FeedbackFollowsTheOutcomeAndTheSettings) {
    AppSettings settings;
    settings.csvEnabled = false;
    storeSettings(settings);
    ReceiverController& subject = controller();
    TrustedDevice phone = makeDevice("Pixel", 1);

    // Cancelled is a rejection that shows on the HUD and in the flash but makes no sound.
    PipelineOutcome stopped = outcomeOf(AckResult::rejected, AckReason::cancelled);
    stopped.note = LogNote::interrupted(3);
    subject.record(stopped, scanOf("A"), phone);
    EXPECT_TRUE(sound->played.empty()) << "a cancelled scan makes no sound";
    EXPECT_EQ(subject.menuBarFlash(), MenuBarFlash::problem);
    EXPECT_EQ(hud->shown.size(), 1u);

    settings.hudMode = HUDMode::problemsOnly;
    subject.setSettings(settings);
    subject.record(outcomeOf(AckResult::typed), scanOf("B"), phone);
    EXPECT_EQ(hud->shown.size(), 1u) << "a success is no problem";
    EXPECT_EQ(sound->played, (std::vector<std::string>{"scan-classic-accepted"}));

    settings.hudMode = HUDMode::never;
    subject.setSettings(settings);
    // The scan was logged but not typed, so it gets the rejected sound although its result is not
    // a rejection.
    subject.record(outcomeOf(AckResult::logged, AckReason::outputOff), scanOf("C"), phone);
    EXPECT_EQ(hud->shown.size(), 1u);
    EXPECT_EQ(sound->played.back(), "scan-classic-rejected");
    // One scan of each kind: B was typed, C logged and the first one rejected.
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-14", 1, 1, 1}));
    EXPECT_FALSE(subject.tryItCode()) << "only a scan typed into this app fills the test field";

    subject.csvLogger().flush();
    EXPECT_FALSE(std::filesystem::exists(folder / "Logs")) << "the CSV log is off";
}

TEST_F(ControllerFixture, BatchScansCountWhileTheyFollowWithinThreeSeconds) {
    ReceiverController& subject = controller();
    TrustedDevice phone = makeDevice("Pixel", 1);
    std::vector<std::string> messages;
    auto batch = [&](AckResult result, bool isBatch) {
        subject.record(outcomeOf(result, result == AckResult::logged ? std::optional(AckReason::outputOff)
                                                                     : std::nullopt),
                       scanOf("X", isBatch), phone);
        // The default HUD mode shows a message for each of these scans, so the last one shown
        // belongs to the scan just recorded.
        messages.push_back(hud->shown.back().message);
    };
    batch(AckResult::typed, true);
    clock->advance(1s);
    batch(AckResult::typed, true);
    clock->advance(1s);
    // A duplicate counts as accepted and carries the run from 2 to 3.
    batch(AckResult::duplicate, true);
    // Four seconds is past the limit of three, so the next scan starts at one again and its
    // message shows the plain form with the arrow.
    clock->advance(4s);
    batch(AckResult::typed, true); // a new run
    clock->advance(1s);
    batch(AckResult::typed, true);
    batch(AckResult::logged, true); // not accepted: the run ends
    batch(AckResult::typed, true);
    EXPECT_EQ(messages[1], "Typing into Editor · 2 done");
    EXPECT_EQ(messages[2], "Typing into Editor · 3 done");
    EXPECT_NE(messages[3].find("→"), std::string::npos) << messages[3];
    EXPECT_EQ(messages[4], "Typing into Editor · 2 done");
    // The logged scan came with no time in between, so it was the result and not a gap that ended
    // the run.
    EXPECT_NE(messages[6].find("→"), std::string::npos) << messages[6];
}

// Scan A starts a flash at 0 ms and B replaces it at 300 ms. A's end would fall at 800 ms, which
// is 500 ms after B; the flash must outlast that moment and end at 1100 ms.
TEST_F(ControllerFixture, TheFlashLastsUntil800MillisecondsAfterTheLastScan) {
    ReceiverController& subject = controller();
    TrustedDevice phone = makeDevice("Pixel", 1);
    subject.record(outcomeOf(AckResult::typed), scanOf("A"), phone);
    scheduler->advance(300ms);
    subject.record(outcomeOf(AckResult::rejected, AckReason::blockedApp), scanOf("B"), phone);
    EXPECT_EQ(subject.menuBarFlash(), MenuBarFlash::problem);
    // Now at 1099 ms: A's timer would have fired long ago, so it must not clear B's flash.
    scheduler->advance(799ms);
    EXPECT_EQ(subject.menuBarFlash(), MenuBarFlash::problem);
    scheduler->advance(1ms);
    EXPECT_FALSE(subject.menuBarFlash());
}

// ---- maintenance

TEST_F(ControllerFixture, TodaysTotalsRollOverAtLocalMidnight) {
    clock->wall = 1'773'529'170.0; // 2026-03-14 22:59:30 UTC: 23:59:30 at UTC+1
    ReceiverController& subject = controller();
    subject.record(outcomeOf(AckResult::typed), scanOf("A"), makeDevice("Pixel", 1));
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-14", 1, 0, 0}));
    subject.startMaintenance();

    SignalCount changes(&subject, &ReceiverController::todayTotalsChanged);
    // Both clocks move: the scheduler decides when the timer fires, and the controller's clock
    // decides which day it finds. This step ends at 23:59:59 local time.
    clock->advance(29s);
    scheduler->advance(29s);
    EXPECT_EQ(changes.count(), 0);
    // Now 00:00:01 on March 15, one second past the timer.
    clock->advance(2s);
    scheduler->advance(2s);
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-15", 0, 0, 0}));
    // The rollover changes what is shown, not what is stored; the stored totals move on with the
    // next scan.
    EXPECT_EQ(subject.persisted().totals, (DailyTotals{"2026-03-14", 1, 0, 0})) << "the file keeps yesterday";

    // And again a day later, from the timer it set for itself.
    subject.record(outcomeOf(AckResult::typed), scanOf("B"), makeDevice("Pixel", 1));
    // From 00:00:01 on the 15th to the same time on the 16th. The scheduler fires again only if
    // the first rollover set a timer for the next midnight.
    clock->advance(24h);
    scheduler->advance(24h);
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-16", 0, 0, 0}));
}

TEST_F(ControllerFixture, AfterAWakeTheDayFollowsTheWallClock) {
    clock->wall = 1'773'525'600.0; // 2026-03-14 22:00 UTC: 23:00 at UTC+1
    ReceiverController& subject = controller();
    subject.record(outcomeOf(AckResult::typed), scanOf("A"), makeDevice("Pixel", 1));
    // Sets the midnight timer one hour ahead on the scheduler's clock.
    subject.startMaintenance();

    // Asleep for half an hour: the scheduler's clock stood still, so its midnight is late by as much.
    clock->advance(30min);
    // At 23:30 local time the wake must set the timer anew, for 30 minutes instead of the 60 that
    // the old one still has to run.
    subject.handleSystemWake();
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-14", 1, 0, 0}));
    clock->advance(30min + 1s);
    // The scheduler has now run 30 minutes and a second in all. The first timer would need a full
    // hour, so this rollover comes from the one set at the wake.
    scheduler->advance(30min + 1s);
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-15", 0, 0, 0})) << "rolled over at midnight";

    // Asleep over the next midnight: the new day shows on waking.
    clock->advance(26h);
    subject.handleSystemWake();
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-16", 0, 0, 0}));
    EXPECT_EQ(subject.persisted().totals, (DailyTotals{"2026-03-14", 1, 0, 0})) << "the file keeps its day";
}

TEST_F(ControllerFixture, BecomingActiveAfterMidnightShowsTheNewDayAndTheLoginItemAsItIs) {
    clock->wall = 1'773'529'170.0; // 23:59:30 local
    ReceiverController& subject = controller();
    subject.record(outcomeOf(AckResult::typed), scanOf("A"), makeDevice("Pixel", 1));
    // The clock goes to 00:00:30 on the 15th while the scheduler stands still, so becoming active
    // is the one thing left that can change the day.
    clock->advance(1min);
    // Written past the controller, like a change in the system's own settings; the controller has
    // to ask the service again to see it.
    loginService->current = LoginService::Status::enabled;

    subject.handleAppBecameActive();
    EXPECT_EQ(subject.todayTotals(), (DailyTotals{"2026-03-15", 0, 0, 0}));
    EXPECT_EQ(subject.persisted().totals, (DailyTotals{"2026-03-14", 1, 0, 0}));
    EXPECT_EQ(subject.loginItemState(), LoginItem::State::enabled);

    // The next scan moves the stored totals to the new day.
    subject.record(outcomeOf(AckResult::typed), scanOf("B"), makeDevice("Pixel", 1));
    // The count starts at 1 and not 2: the stored day was the 14th, so the scan opens new totals
    // instead of adding to the old ones.
    EXPECT_EQ(subject.persisted().totals, (DailyTotals{"2026-03-15", 1, 0, 0}));
}

TEST_F(ControllerFixture, HourlyPruningDropsPhonesRemovedThirtyDaysAgo) {
    const double day = 86400;
    TrustedDevice old = makeDevice("Old", 1);
    // Removed one hour short of 30 days ago, so the phone reaches the limit exactly when the first
    // hourly run comes.
    old.removedAt = clock->wall + 3600 - 30 * day;
    TrustedDevice recent = makeDevice("Recent", 2);
    // Two days from any doubt would blur the rule less clearly than this: after the hour the phone
    // has been gone for 29 days and one hour, which is still inside the limit.
    recent.removedAt = clock->wall - 29 * day;
    TrustedDevice active = makeDevice("Active", 3);
    storage->save({old, recent, active});
    ReceiverController& subject = controller();
    loadDevices();
    auto ledger = std::make_shared<RecordingLedger>();
    subject.setLedger(ledger);
    // Both removals are marked as delivered, so the check below can tell a list that drops the old
    // phone's id from one that is cleared or left alone.
    subject.markRemovalDelivered(old);
    subject.markRemovalDelivered(recent);
    subject.startMaintenance();

    scheduler->advance(3599s);
    // One second before the hour the pruning has not run.
    EXPECT_TRUE(ledger->forgotten.empty());
    clock->advance(3600s);
    scheduler->advance(1s);
    // Pruning reaches four places: the ledger, the delivered list, the device store and the
    // storage behind it.
    EXPECT_EQ(ledger->forgotten, (std::vector<std::string>{old.id()}));
    EXPECT_EQ(subject.persisted().removalsDelivered, (std::vector<std::string>{recent.id()}));
    EXPECT_FALSE(subject.deviceStore().lookup(old.publicKey));
    EXPECT_TRUE(subject.deviceStore().lookup(recent.publicKey));
    EXPECT_EQ(storage->load().size(), 2u);
}

// ---- view queries

TEST_F(ControllerFixture, OverviewStateTable) {
    TrustedDevice phone = makeDevice("Pixel", 1);
    TrustedDevice removed = makeDevice("Gone", 2);
    removed.removedAt = clock->wall;
    struct Case {
        const char* name;
        ReceiverStatus status;
        bool trusted;
        bool blocked;
        std::vector<TrustedDevice> stored;
        bool paused;
        // Connected phones by device id, with their addresses.
        std::map<std::string, std::string> hosts;
        OverviewState expected;
    };
    const std::map<std::string, std::string> phoneHost{{phone.id(), "10.0.0.2"}};
    // A removed phone may still hold a connection until it has been told; that must not count as a
    // phone that is ready.
    const std::map<std::string, std::string> removedHost{{removed.id(), "10.0.0.3"}};
    // The first row sets several problems at once, no trust and a blocked network beside the
    // failure, so it tests the priority and not just the state.
    const Case cases[] = {
        {"failed while needed",
         ReceiverStatus::failed(),
         false,
         true,
         {phone},
         false,
         {},
         OverviewState::receiverError},
        {"failed, nothing needs it",
         ReceiverStatus::failed(),
         true,
         false,
         {},
         false,
         {},
         OverviewState::needsPairing},
        {"failed, a removal to tell",
         ReceiverStatus::failed(),
         true,
         false,
         {removed},
         false,
         {},
         OverviewState::receiverError},
        {"no trust beats no phone",
         ReceiverStatus::stopped(),
         false,
         false,
         {},
         false,
         {},
         OverviewState::accessibilityNeeded},
        {"network blocked",
         ReceiverStatus::stopped(),
         true,
         true,
         {phone},
         false,
         {},
         OverviewState::localNetworkBlocked},
        {"no phone",
         ReceiverStatus::listening(52801),
         true,
         false,
         {},
         false,
         {},
         OverviewState::needsPairing},
        {"paused beats waiting",
         ReceiverStatus::listening(52801),
         true,
         false,
         {phone},
         true,
         {},
         OverviewState::paused},
        {"nobody connected",
         ReceiverStatus::listening(52801),
         true,
         false,
         {phone},
         false,
         {},
         OverviewState::waiting},
        {"only a removed phone still connected",
         ReceiverStatus::listening(52801),
         true,
         false,
         {phone, removed},
         false,
         removedHost,
         OverviewState::waiting},
        {"ready",
         ReceiverStatus::listening(52801),
         true,
         false,
         {phone},
         false,
         phoneHost,
         OverviewState::ready},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one controller, so each writes all its inputs anew, beginning with the
        // storage that loadDevices reads. A value left over from the row before would spoil the
        // result.
        storage->save(item.stored);
        ReceiverController& subject = controller();
        loadDevices();
        subject.setReceiverStatus(item.status);
        subject.setAccessibilityTrusted(item.trusted);
        subject.setLocalNetworkBlocked(item.blocked);
        AppSettings settings = subject.settings();
        settings.paused = item.paused;
        subject.setSettings(settings);
        subject.setConnectedHosts(item.hosts);
        EXPECT_EQ(subject.overviewState(), item.expected);
    }
}

// One line per failure, naming the service this system advertises through, as the windows do,
// and what went wrong.
TEST_F(ControllerFixture, AFailedAdvertisementIsOneLineWithItsCause) {
    struct Case {
        ReceiverEvent::AdvertisingFailed failure;
        const char* line;
    };
    // The flag picks the wording: false reads as failed, true as refused by the system. The cause
    // follows the colon unchanged.
    const Case cases[] = {
        {{false, "Daemon not running"}, "mDNS (Avahi) advertising failed: Daemon not running"},
        {{true, "Access denied"}, "mDNS (Avahi) advertising refused by the system: Access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case, so the comparison with a single line also catches a second
        // message for the same failure.
        LogCapture log;
        controller().handleEvent(c.failure);
        EXPECT_EQ(log.messages("network"), std::vector<std::string>{c.line});
    }
}

TEST_F(ControllerFixture, ConnectedDevicesKeepTheListOrder) {
    TrustedDevice first = makeDevice("First", 1, 100);
    TrustedDevice second = makeDevice("Second", 2, 200);
    TrustedDevice third = makeDevice("Third", 3, 300);
    ReceiverController& subject = controller();
    subject.setDevices({first, second, third});
    // The hosts are given out of order and include an id that is not in the device list. The
    // answer must follow the list, leave out the second phone, and ignore the unknown id.
    subject.setConnectedHosts({{third.id(), "10.0.0.4"}, {first.id(), "10.0.0.2"}, {"unknown", "10.0.0.9"}});
    EXPECT_EQ(subject.connectedDevices(), (std::vector<TrustedDevice>{first, third}));
}

TEST_F(ControllerFixture, ARemovalKeepsTheReceiverNeededUntilThePhoneWasTold) {
    TrustedDevice removed = makeDevice("Gone", 2);
    removed.removedAt = clock->wall;
    storage->save({removed});
    ReceiverController& subject = controller();
    loadDevices();
    // The store still knows the removed phone, so the receiver has to run until that phone
    // connects and learns of its removal.
    EXPECT_TRUE(subject.hasUndeliveredRemoval());
    EXPECT_TRUE(subject.needsReceiver());

    // A phone that was not removed has nothing to be told, so the list is not even created.
    subject.markRemovalDelivered(makeDevice("Not removed", 3));
    EXPECT_FALSE(subject.persisted().removalsDelivered);
    // Drops what was logged so far, so the list can show how many saves the two calls below
    // schedule.
    events.clear();
    subject.markRemovalDelivered(removed);
    // The second delivery changes nothing: the id is stored once and no further save is scheduled.
    subject.markRemovalDelivered(removed);
    EXPECT_EQ(subject.persisted().removalsDelivered, (std::vector<std::string>{removed.id()}));
    EXPECT_EQ(events, (EventLog{"state save scheduled"}));
    EXPECT_FALSE(subject.hasUndeliveredRemoval());
    EXPECT_FALSE(subject.needsReceiver());
}

TEST_F(ControllerFixture, NetworkAddressesAreThePairingHosts) {
    ReceiverController& subject = controller();
    SignalCount changes(&subject, &ReceiverController::networkAddressesChanged);
    // One private address, the loopback and a link-local one. Only the first can serve a phone as
    // a pairing host.
    addresses = {{"eth0", "192.168.1.20"}, {"lo", "127.0.0.1"}, {"wlan0", "fe80::1%wlan0", true}};
    EXPECT_EQ(subject.refreshNetworkAddresses(), (std::vector<std::string>{"192.168.1.20"}));
    EXPECT_EQ(subject.refreshNetworkAddresses(), (std::vector<std::string>{"192.168.1.20"}));
    // The second refresh found the same list, so it sent no signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(subject.networkHasNoLocalAddress());

    // A public address is not offered for pairing either, so the list becomes empty again.
    addresses = {{"eth0", "8.8.4.4"}};
    EXPECT_TRUE(subject.refreshNetworkAddresses().empty());
    EXPECT_TRUE(subject.networkAddresses().empty());
    EXPECT_TRUE(subject.networkHasNoLocalAddress()) << "an interface is there, but phones would refuse it";
}

TEST_F(ControllerFixture, ShowSettingsSelectsATabOnlyWhenGiven) {
    ReceiverController& subject = controller();
    int opened = 0;
    subject.setOpenSettingsAction([&] { ++opened; });
    subject.showSettings(SettingsTab::network);
    subject.showSettings();
    // The call without a tab left the selection on network, yet it opened the window like the
    // first.
    EXPECT_EQ(subject.settingsTab(), SettingsTab::network);
    EXPECT_EQ(opened, 2);
}

TEST_F(ControllerFixture, PostsFromOtherThreadsStopOnceTheControllerIsGone) {
    // The poster is a value that outlives the controller, so it has to find out by itself whether
    // the controller is still there.
    auto poster = controller().guiThreadPoster();
    int ran = 0;
    // The thread is joined before events run, so the work waits in the queue until processEvents
    // picks it up.
    std::thread([&] { poster([&] { ++ran; }); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    // Still queued when the controller goes, so it must be dropped, not run against an object that
    // is gone.
    poster([&] { ++ran; });
    destroyController();
    // Posted after the controller is gone: the call must do nothing, and ran stays at 1.
    std::thread([&] { poster([&] { ++ran; }); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace vantorel::testing
